#include "infrastructure/repositories/order_templates.h"

#include "foundation/json_text.h"
#include "infrastructure/services/preferences_store.h"

#include <boost/json.hpp>
#include <map>
#include <optional>
#include <set>

namespace json = boost::json;

namespace {

const QString kKey = QStringLiteral("templates");

// A secret field's value in the file when the keyring holds it.
constexpr const char* kInKeyring = "";

std::optional<QString> nameOf(const QString& element) {
  try {
    const json::value value = json_text::parse(element.toStdString());
    const json::value* name = value.is_object() ? value.get_object().if_contains("name") : nullptr;
    if (name && name->is_string()) return json_text::toQString(name->get_string());
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

// The stored form of the list: an array of JSON texts.
json::value elementsValue(const QStringList& elements) {
  json::array array;
  for (const QString& element : elements) array.emplace_back(json_text::toJsonString(element));
  return array;
}

}  // namespace

// The stored list as it stands, and the keyring identity of each element: its name, and for the
// n-th element of the same name (n > 1) the name and n. Elements that are not templates have none.
struct OrderTemplates::Stored {
  QStringList elements;
  std::vector<std::optional<QString>> identities;
};

OrderTemplates::OrderTemplates(PreferencesStore& store) : store_(store) {}

const QStringList& OrderTemplates::secretFields() {
  static const QStringList fields = {QStringLiteral("jupyter_token"), QStringLiteral("webui_password"), QStringLiteral("ssh_password"),
                                     QStringLiteral("rig_password"), QStringLiteral("access_token")};
  return fields;
}

OrderTemplates::Stored OrderTemplates::read() const { return read(store_.getStringList(kKey).value_or(QStringList())); }

OrderTemplates::Stored OrderTemplates::read(const QStringList& elements) {
  Stored stored;
  stored.elements = elements;
  std::map<QString, int> seen;
  for (const QString& element : stored.elements) {
    const auto name = nameOf(element);
    if (!name) {
      stored.identities.emplace_back();
      continue;
    }
    const int n = ++seen[*name];
    stored.identities.emplace_back(n == 1 ? *name : *name + QLatin1Char('#') + QString::number(n));
  }
  return stored;
}

std::vector<json::object> OrderTemplates::load() const {
  const Stored stored = read();
  const auto secrets = store_.secretMap(kKey);
  std::vector<json::object> out;
  for (qsizetype i = 0; i < stored.elements.size(); ++i) {
    if (!stored.identities[std::size_t(i)]) continue;
    json::object record = json_text::parse(stored.elements[i].toStdString()).as_object();
    json::value* data = record.if_contains("data");
    const auto kept = secrets.find(*stored.identities[std::size_t(i)]);
    if (data && data->is_object() && kept != secrets.end()) {
      json::value values;
      try {
        values = json_text::parse(kept->second.toStdString());
      } catch (const std::exception&) {
      }
      for (json::key_value_pair& field : data->get_object()) {
        const bool marked = field.value().is_string() && field.value().get_string() == kInKeyring;
        const json::value* secret = values.is_object() ? values.get_object().if_contains(field.key()) : nullptr;
        if (marked && secret && secret->is_string() && secretFields().contains(json_text::toQString(field.key())))
          field.value() = *secret;
      }
    }
    out.push_back(std::move(record));
  }
  return out;
}

QCoro::Task<void> OrderTemplates::save(QString name, json::object data) {
  Stored stored = read();
  // The secrets go to the keyring; the file keeps each key, in its place, marked as kept there.
  json::object secrets;
  for (json::key_value_pair& field : data) {
    if (!secretFields().contains(json_text::toQString(field.key())) || !field.value().is_string()) continue;
    if (field.value().get_string() == kInKeyring) continue;
    secrets[field.key()] = field.value();
    field.value() = kInKeyring;
  }
  json::object record;
  record["name"] = json_text::toJsonString(name);
  record["data"] = std::move(data);
  const QString element = json_text::writeQ(record);
  qsizetype at = -1;
  for (qsizetype i = 0; i < stored.elements.size() && at < 0; ++i)
    if (stored.identities[std::size_t(i)] == name) at = i;
  if (at >= 0) {
    stored.elements[at] = element;
  } else {
    stored.elements << element;
    stored.identities.emplace_back(name);
  }
  std::map<QString, QString> all = store_.secretMap(kKey);
  if (secrets.empty()) all.erase(name);
  else all[name] = json_text::writeQ(secrets);
  std::set<QString> keep;
  for (const auto& identity : stored.identities)
    if (identity && *identity != name) keep.insert(*identity);
  // Both reach the store's memory before anything waits, so a read right after sees the new
  // template with its secrets.
  co_await store_.setListWithSecrets(kKey, elementsValue(stored.elements), std::move(all), std::move(keep));
}

QCoro::Task<void> OrderTemplates::remove(QString name) {
  Stored stored = read();
  qsizetype at = -1;
  for (qsizetype i = 0; i < stored.elements.size() && at < 0; ++i)
    if (stored.identities[std::size_t(i)] == name) at = i;
  if (at < 0) co_return;
  const std::map<QString, QString> before = store_.secretMap(kKey);
  stored.elements.removeAt(at);
  const std::vector<std::optional<QString>> oldIdentities = [&] {
    auto ids = stored.identities;
    ids.erase(ids.begin() + at);
    return ids;
  }();
  stored = Stored{stored.elements, {}};
  stored.identities = read(stored.elements).identities;
  // A later template of the same name now goes by the removed one's identity: its secrets move with it.
  std::map<QString, QString> all;
  std::set<QString> keep;
  for (std::size_t i = 0; i < stored.identities.size(); ++i) {
    if (!stored.identities[i]) continue;
    const auto secret = before.find(*oldIdentities[i]);
    if (secret != before.end()) all[*stored.identities[i]] = secret->second;
    else if (*oldIdentities[i] == *stored.identities[i]) keep.insert(*stored.identities[i]);
  }
  co_await store_.setListWithSecrets(kKey, elementsValue(stored.elements), std::move(all), std::move(keep));
}
