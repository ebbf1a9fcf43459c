/*
 * Joins order templates with their secrets, which are stored apart from them. identities gives
 * each usable element a unique key, load uses that key to find the element's secrets and puts them
 * back over the markers, and splitSecrets does the reverse for one template's data. Both
 * directions rely on the same field list and the same marker.
 */
#include "infrastructure/repositories/template_records.h"

#include "foundation/json_text.h"

#include <boost/json.hpp>
#include <set>

namespace json = boost::json;

namespace template_records {

namespace {

// A secret field's value in the file when the keyring holds it.
constexpr const char* kInKeyring = "";

// Text that does not parse, a value that is not an object and a name that is not a string all give
// nullopt.
std::optional<QString> nameOf(const QString& element) {
  try {
    const json::value value = json_text::parse(element.toStdString());
    const json::value* name = value.is_object() ? value.get_object().if_contains("name") : nullptr;
    if (name && name->is_string()) return json_text::toQString(name->get_string());
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

}  // namespace

// Read by both load and splitSecrets, so a field added here is moved out and put back alike.
const QStringList& secretFields() {
  static const QStringList fields = {QStringLiteral("jupyter_token"), QStringLiteral("webui_password"), QStringLiteral("ssh_password"),
                                     QStringLiteral("rig_password"), QStringLiteral("access_token")};
  return fields;
}

// The result has one entry per element, at the same index. Numbers follow list order: "a", "a#2",
// "a" gives "a", "a#2", "a#3", as the third finds "a#2" taken. Reordering elements of one name
// therefore changes which secrets they match.
std::vector<std::optional<QString>> identities(const QStringList& elements) {
  std::vector<std::optional<QString>> out;
  std::map<QString, int> seen;
  std::set<QString> taken;
  for (const QString& element : elements) {
    const auto name = nameOf(element);
    if (!name) {
      out.emplace_back();
      continue;
    }
    // A name that itself reads like a numbered one ("a#2" after two "a") takes the next free
    // number: two templates sharing an identity would share one keyring entry, and saving
    // them would give one the other's secrets.
    int n = ++seen[*name];
    QString identity = n == 1 ? *name : *name + QLatin1Char('#') + QString::number(n);
    while (taken.count(identity)) {
      n = ++seen[*name];
      identity = *name + QLatin1Char('#') + QString::number(n);
    }
    taken.insert(identity);
    out.emplace_back(identity);
  }
  return out;
}

std::vector<json::object> load(const QStringList& elements, const std::map<QString, QString>& secrets) {
  const std::vector<std::optional<QString>> ids = identities(elements);
  std::vector<json::object> out;
  for (qsizetype i = 0; i < elements.size(); ++i) {
    if (!ids[std::size_t(i)]) continue;
    // Having an identity means this text already parsed as an object in nameOf.
    json::object record = json_text::parse(elements[i].toStdString()).as_object();
    json::value* data = record.if_contains("data");
    const auto kept = secrets.find(*ids[std::size_t(i)]);
    if (data && data->is_object() && kept != secrets.end()) {
      // Stays null when the secrets text cannot be parsed; the template is then still returned,
      // with its markers in place.
      json::value values;
      try {
        values = json_text::parse(kept->second.toStdString());
      } catch (const std::exception&) {
      }
      for (json::key_value_pair& field : data->get_object()) {
        // Only a marked field is filled, so a value present in the file wins over the keyring's.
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

Split splitSecrets(json::object data) {
  Split split;
  for (json::key_value_pair& field : data) {
    if (!secretFields().contains(json_text::toQString(field.key())) || !field.value().is_string()) continue;
    // An already marked field adds nothing to `secrets`, so the marker is not mistaken for a
    // secret.
    if (field.value().get_string() == kInKeyring) continue;
    split.secrets[field.key()] = field.value();
    field.value() = kInKeyring;
  }
  split.data = std::move(data);
  return split;
}

}  // namespace template_records
