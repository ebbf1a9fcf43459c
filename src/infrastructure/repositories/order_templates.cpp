#include "infrastructure/repositories/order_templates.h"

#include "foundation/json_text.h"
#include "infrastructure/repositories/template_records.h"
#include "infrastructure/storage/preferences_store.h"

#include <boost/json.hpp>
#include <map>
#include <optional>
#include <set>

namespace json = boost::json;

namespace {

const QString kKey = QStringLiteral("templates");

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

const QStringList& OrderTemplates::secretFields() { return template_records::secretFields(); }

OrderTemplates::Stored OrderTemplates::read() const { return read(store_.getStringList(kKey).value_or(QStringList())); }

OrderTemplates::Stored OrderTemplates::read(const QStringList& elements) {
  return Stored{elements, template_records::identities(elements)};
}

std::vector<json::object> OrderTemplates::load() const {
  return template_records::load(store_.getStringList(kKey).value_or(QStringList()), store_.secretMap(kKey));
}

QCoro::Task<void> OrderTemplates::save(QString name, json::object data) {
  Stored stored = read();
  // The secrets go to the keyring; the file keeps each key, in its place, marked as kept there.
  template_records::Split split = template_records::splitSecrets(std::move(data));
  const json::object& secrets = split.secrets;
  json::object record;
  record["name"] = json_text::toJsonString(name);
  record["data"] = std::move(split.data);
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
