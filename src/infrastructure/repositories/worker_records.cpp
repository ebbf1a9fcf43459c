/*
 * Turns worker credentials between three forms: the reply to creating workers, the JSON array kept
 * in the file, and the password map kept in the keyring. On reading, readStored() joins file and
 * keyring and decode() makes credentials of the result; on writing, storedForm() splits them
 * again. Both directions name the passwords through identities(), which depends on the order of
 * the list, so the array and the map have to come from the same list. Malformed input ends in an
 * exception rather than a partial list.
 */
#include "infrastructure/repositories/worker_records.h"

#include "foundation/json_text.h"

#include <boost/json.hpp>
#include <stdexcept>
#include <string>
#include <utility>

namespace worker_records {

namespace {

// Boost.JSON parses a whole number into int64, or uint64 when it is too large for that, so both
// count; 7.0 is parsed as a double and is refused.
bool isInteger(const boost::json::value& v) { return v.is_int64() || v.is_uint64(); }

WorkerCredentials readWorker(const boost::json::value& item, std::size_t index) {
  // Places are counted from one in messages: index 0 is "worker 1 of the reply".
  const std::string where = "worker " + std::to_string(index + 1) + " of the reply";
  if (!item.is_object()) throw std::runtime_error(where + " is not an object");
  const auto& worker = item.get_object();
  using Check = bool (*)(const boost::json::value&);
  // Each key with its check and the words that finish the error message. The reads further down
  // use at() and get_string() without asking again, so a key they need has to stay in this table.
  const std::pair<const char*, std::pair<Check, const char*>> expected[] = {
      {"id", {isInteger, "an integer"}},
      {"farm_id", {isInteger, "an integer"}},
      {"platform", {isInteger, "an integer"}},
      {"name", {[](const boost::json::value& v) { return v.is_string(); }, "a string"}},
      {"active", {[](const boost::json::value& v) { return v.is_bool(); }, "a boolean"}},
      {"created_at", {isInteger, "an integer"}},
      {"password", {[](const boost::json::value& v) { return v.is_string(); }, "a string"}},
      {"vpn", {[](const boost::json::value& v) { return v.is_bool(); }, "a boolean"}},
      {"needs_upgrade", {[](const boost::json::value& v) { return v.is_bool(); }, "a boolean"}},
      {"migrated", {[](const boost::json::value& v) { return v.is_bool(); }, "a boolean"}},
      {"stats", {[](const boost::json::value& v) { return v.is_object(); }, "an object"}},
  };
  for (const auto& [key, check] : expected) {
    const auto* value = worker.if_contains(key);
    if (!value) throw std::runtime_error(where + " lacks \"" + key + "\"");
    if (!check.first(*value)) throw std::runtime_error(where + ": \"" + key + "\" is not " + check.second);
  }
  // Missing or null tag lists count as empty.
  if (const auto* tags = worker.if_contains("tag_ids"); tags && !tags->is_null() && !tags->is_array())
    throw std::runtime_error(where + ": \"tag_ids\" is not an array");
  // The table has already proved that "stats" is there and is an object, so at() and get_object()
  // cannot throw here.
  const auto* online = worker.at("stats").get_object().if_contains("online");
  if (!online) throw std::runtime_error(where + ": \"stats\" lacks \"online\"");
  if (!online->is_bool()) throw std::runtime_error(where + ": \"online\" of \"stats\" is not a boolean");

  WorkerCredentials credentials{json_text::displayText(worker.at("id")), json_text::toQString(worker.at("name").get_string()),
                                json_text::toQString(worker.at("password").get_string()), QString()};
  // The store cannot read back an element with an empty name or password: keeping one would
  // make every stored worker unreadable.
  if (credentials.name.isEmpty()) throw std::runtime_error(where + ": \"name\" is empty");
  if (credentials.password.isEmpty()) throw std::runtime_error(where + ": \"password\" is empty");
  return credentials;
}

}  // namespace

// One bad worker fails the whole reply, since readWorker()'s exception leaves the loop and the
// workers read so far are dropped. An empty "data" array gives an empty list.
QList<WorkerCredentials> createdWorkers(const boost::json::value& body) {
  if (!body.is_object()) throw std::runtime_error("the reply is not an object");
  const auto* data = body.get_object().if_contains("data");
  if (!data) throw std::runtime_error("the reply lacks \"data\"");
  if (!data->is_array()) throw std::runtime_error("\"data\" of the reply is not an array");
  QList<WorkerCredentials> out;
  for (std::size_t i = 0; i < data->get_array().size(); ++i) out << readWorker(data->get_array()[i], i);
  return out;
}

// Elements are only appended, changed in place or deleted with every other element of their
// id, so an element's identity never changes. An id that itself reads like a numbered one
// ("7#2" after two "7") takes the next free number instead: two elements sharing an identity
// would share one password, and a write would give one of them the other's.
QList<QString> identities(const QList<QString>& ids) {
  QList<QString> out;
  std::map<QString, int> seen;
  std::set<QString> taken;
  for (const QString& id : ids) {
    int n = ++seen[id];
    QString identity = n == 1 ? id : id + QLatin1Char('#') + QString::number(n);
    // For "7", "7#2", "7" the last one counts to 2, finds "7#2" taken and becomes "7#3"; for "7",
    // "7", "7#2" the last one becomes "7#2#2". Raising seen[id] itself means later elements of
    // that id go on from the number reached.
    while (taken.count(identity)) {
      n = ++seen[id];
      identity = id + QLatin1Char('#') + QString::number(n);
    }
    taken.insert(identity);
    out << identity;
  }
  return out;
}

StoredList readStored(const QString& text, const std::map<QString, QString>& secrets) {
  const auto value = json_text::parse(text.toStdString());
  if (!value.is_array()) throw std::runtime_error("Invalid credentials data: " + WorkerCredentials::describe(value));
  StoredList stored{value.get_array(), {}};
  QList<QString> ids;
  for (const auto& element : stored.elements) {
    if (!element.is_object()) throw std::runtime_error("Invalid credentials data: " + json_text::write(element));
    const auto* id = element.get_object().if_contains("id");
    // A missing or null id still adds an empty entry, so that ids, keys and elements keep the same
    // indexes.
    ids << (id && !id->is_null() ? json_text::displayText(*id) : QString());
  }
  const QList<QString> keys = identities(ids);
  // One flag per element, all false at first; decode() reads it by the element's index.
  stored.outOfReach.assign(stored.elements.size(), false);
  for (std::size_t i = 0; i < stored.elements.size(); ++i) {
    auto& object = stored.elements[i].get_object();
    const auto* password = object.if_contains("password");
    // An absent or empty password means the keyring is to be asked. Clear text, or a value of
    // another type, is left alone, so a password still in the file wins over one in the keyring.
    const bool inKeyring = !password || (password->is_string() && password->get_string().empty());
    if (!inKeyring || ids[i].isEmpty()) continue;
    const auto secret = secrets.find(keys[i]);
    if (secret != secrets.end()) object["password"] = json_text::toJsonString(secret->second);
    else if (password) stored.outOfReach[i] = true;  // written as kept in the keyring, which lacks it now
  }
  return stored;
}

QList<WorkerCredentials> decode(const StoredList& stored) {
  QList<WorkerCredentials> out;
  for (std::size_t i = 0; i < stored.elements.size(); ++i) {
    const auto& element = stored.elements[i].get_object();
    // An element out of reach holds only an empty password, so it takes the reader that does
    // without one instead of passing the empty text off as the password.
    out << (stored.outOfReach[i] ? WorkerCredentials::fromJsonWithoutPassword(element) : WorkerCredentials::fromJson(element));
  }
  return out;
}

StoredForm storedForm(const QList<WorkerCredentials>& credentials) {
  StoredForm form;
  QList<QString> ids;
  for (const auto& credential : credentials) ids << credential.id;
  // The same numbering as in readStored(): two credentials with id "7" store their passwords under
  // "7" and "7#2", and are looked up under those names while their order stands.
  const QList<QString> keys = identities(ids);
  for (qsizetype i = 0; i < credentials.size(); ++i) {
    const auto& credential = credentials[i];
    auto object = credential.toJson();
    // A password that could not be read is listed by identity instead of being stored as empty
    // text, so the caller can tell it from a real one.
    if (credential.passwordAvailable()) form.secrets[keys[i]] = credential.password;
    else form.outOfReach.insert(keys[i]);
    // Empty text is the mark by which readStored() knows to look in the keyring, and it keeps
    // whatever toJson() put there out of the file.
    object["password"] = "";
    form.elements.push_back(std::move(object));
  }
  return form;
}

}  // namespace worker_records
