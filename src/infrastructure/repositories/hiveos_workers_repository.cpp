#include "infrastructure/repositories/hiveos_workers_repository.h"

#include "foundation/json_text.h"
#include "infrastructure/core/endpoints.h"
#include "infrastructure/core/http_client.h"
#include "infrastructure/services/error_text.h"
#include "infrastructure/services/preferences_store.h"
#include "infrastructure/services/settings_service.h"

#include <QLoggingCategory>
#include <QUrl>
#include <boost/json.hpp>
#include <map>
#include <set>

Q_LOGGING_CATEGORY(lcWorkers, "brimvale.workers")

namespace {

const QString kKey = QStringLiteral("workers_credentials");

// The keyring identity of each element: its id, and for the n-th element of the same id
// (n > 1) the id and n, so elements sharing an id keep their own passwords. Elements are only
// appended, changed in place or deleted with every other element of their id, so an
// element's identity never changes.
QList<QString> identities(const QList<QString>& ids) {
  QList<QString> out;
  std::map<QString, int> seen;
  for (const QString& id : ids) {
    const int n = ++seen[id];
    out << (n == 1 ? id : id + QLatin1Char('#') + QString::number(n));
  }
  return out;
}

struct StoredList {
  boost::json::array elements;  // passwords filled in from the keyring where it has them
  std::vector<bool> outOfReach;  // the element's password is in the keyring, which cannot give it now
};

// The stored array with each element's password filled in from the keyring; a password found
// as clear text in the file is kept as it is.
std::optional<StoredList> readStored(const PreferencesStore& store) {
  const auto text = store.getString(kKey);
  if (!text) return std::nullopt;
  const auto value = json_text::parse(text->toStdString());
  if (!value.is_array()) throw std::runtime_error("Invalid credentials data: " + WorkerCredentials::describe(value));
  StoredList stored{value.get_array(), {}};
  QList<QString> ids;
  for (const auto& element : stored.elements) {
    if (!element.is_object()) throw std::runtime_error("Invalid credentials data: " + json_text::write(element));
    const auto* id = element.get_object().if_contains("id");
    ids << (id && !id->is_null() ? json_text::displayText(*id) : QString());
  }
  const auto secrets = store.secretMap(kKey);
  const QList<QString> keys = identities(ids);
  stored.outOfReach.assign(stored.elements.size(), false);
  for (std::size_t i = 0; i < stored.elements.size(); ++i) {
    auto& object = stored.elements[i].get_object();
    const auto* password = object.if_contains("password");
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
    out << (stored.outOfReach[i] ? WorkerCredentials::fromJsonWithoutPassword(element) : WorkerCredentials::fromJson(element));
  }
  return out;
}

const QString kSavingError = QStringLiteral("Saving error: ");
constexpr int kNewWorkers = 10;

bool isInteger(const boost::json::value& v) { return v.is_int64() || v.is_uint64(); }

// One created worker of the HiveOS reply, every key held to its type. The messages name the
// worker by its place and never quote a value: the password is among them.
WorkerCredentials readWorker(const boost::json::value& item, std::size_t index) {
  const std::string where = "worker " + std::to_string(index + 1) + " of the reply";
  if (!item.is_object()) throw std::runtime_error(where + " is not an object");
  const auto& worker = item.get_object();
  using Check = bool (*)(const boost::json::value&);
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

QList<WorkerCredentials> readWorkers(const HttpResponse& reply) {
  const boost::json::value& body = reply.json();
  if (!body.is_object()) throw std::runtime_error("the reply is not an object");
  const auto* data = body.get_object().if_contains("data");
  if (!data) throw std::runtime_error("the reply lacks \"data\"");
  if (!data->is_array()) throw std::runtime_error("\"data\" of the reply is not an array");
  QList<WorkerCredentials> out;
  for (std::size_t i = 0; i < data->get_array().size(); ++i) out << readWorker(data->get_array()[i], i);
  return out;
}

// Free function: it holds only what it was given, so the wait does not depend on the caller.
QCoro::Task<QList<WorkerCredentials>> createWorkers(std::shared_ptr<HttpClient> client, QString url, QString token) {
  boost::json::array data;
  for (int i = 0; i < kNewWorkers; ++i) data.push_back(boost::json::object{{"platform", 1}});
  HttpRequest request;
  request.method = "POST";
  request.url = std::move(url);
  request.body = boost::json::value(boost::json::object{{"data", std::move(data)}});
  request.headers = {{QByteArrayLiteral("Authorization"), (QStringLiteral("Bearer ") + token).toUtf8()},
                     {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")}};
  const HttpResponse reply = co_await client->send(std::move(request));
  co_return readWorkers(reply);
}

}  // namespace

WorkersRepository::WorkersRepository(std::shared_ptr<HttpClient> client, SettingsService& settings, PreferencesStore& store)
    : client_(std::move(client)), settings_(settings), store_(store) {}

QList<WorkerCredentials> WorkersRepository::getSavedCredentials() const {
  const auto elements = readStored(store_);
  return elements ? decode(*elements) : QList<WorkerCredentials>{};
}

std::optional<QList<WorkerCredentials>> WorkersRepository::getRequiredSavedCredential(int count) const {
  QList<WorkerCredentials> free;
  // A worker whose password is out of reach cannot be handed to an order.
  for (const auto& credential : getSavedCredentials())
    if (credential.isFree() && credential.passwordAvailable()) free << credential;
  if (free.isEmpty() || free.size() < count) return std::nullopt;
  return free.mid(0, std::max(count, 0));
}

QCoro::Task<void> WorkersRepository::write(QList<WorkerCredentials> credentials) {
  boost::json::array array;
  std::map<QString, QString> secrets;
  std::set<QString> outOfReach;  // the keyring keeps these; this run cannot tell them
  QList<QString> ids;
  for (const auto& credential : credentials) ids << credential.id;
  const QList<QString> keys = identities(ids);
  for (qsizetype i = 0; i < credentials.size(); ++i) {
    const auto& credential = credentials[i];
    auto object = credential.toJson();
    if (credential.passwordAvailable()) secrets[keys[i]] = credential.password;
    else outOfReach.insert(keys[i]);
    object["password"] = "";
    array.push_back(std::move(object));
  }
  co_await persist(std::move(array), std::move(secrets), std::move(outOfReach));
}

QCoro::Task<void> WorkersRepository::persist(boost::json::array elements, std::map<QString, QString> passwords,
                                             std::set<QString> keep) {
  // Both reach the store's memory before anything waits, so a read right after this call
  // sees the new list with its passwords.
  co_await store_.setListWithSecrets(kKey, boost::json::value(json_text::toJsonString(json_text::writeQ(elements))),
                                     std::move(passwords), std::move(keep));
}

void WorkersRepository::rentedServerIdToCredential(const QList<QMap<QString, QString>>& bindings) {
  const auto elements = readStored(store_);
  if (!elements) return;
  QList<WorkerCredentials> credentials = decode(*elements);
  for (const auto& binding : bindings) {
    const QString rigId = binding.value(QStringLiteral("rigId"));
    if (rigId.isEmpty() || !binding.contains(QStringLiteral("rentedServer"))) continue;
    for (auto& credential : credentials) {
      if (credential.id != rigId) continue;
      credential.rentedServer = binding.value(QStringLiteral("rentedServer"));
      break;
    }
  }
  // Not waited for; reads right after see the change, because the store answers from memory.
  [](WorkersRepository* self, QList<WorkerCredentials> list) -> QCoro::Task<void> {
    try {
      co_await self->write(std::move(list));
    } catch (const std::exception& e) {
      qCWarning(lcWorkers) << "saving worker bindings failed:" << e.what();
    }
  }(this, std::move(credentials));
}

QCoro::Task<void> WorkersRepository::deleteCredentialById(QString id) {
  QList<WorkerCredentials> rest;
  try {
    const auto elements = readStored(store_);
    if (!elements) co_return;
    for (const auto& credential : decode(*elements))
      if (credential.id != id) rest << credential;
  } catch (const std::exception& e) {
    throw AppException(QStringLiteral("Error deleting credential: ") + QString::fromUtf8(e.what()));
  }
  try {
    co_await write(std::move(rest));
  } catch (const std::exception& e) {
    throw AppException(QStringLiteral("Error deleting credential: ") + QString::fromUtf8(e.what()));
  }
}

QCoro::Task<void> WorkersRepository::clearSavedCredentials() { co_await store_.remove(kKey); }

QCoro::Task<void> WorkersRepository::appendCredentials(QList<WorkerCredentials> credentials) {
  QList<WorkerCredentials> all = getSavedCredentials();
  all << credentials;
  co_await write(std::move(all));
}

QCoro::Task<void> WorkersRepository::fetchAndSaveWorkers() {
  const QString token = settings_.hiveKey.value_or(QString());
  const QString farm = settings_.farmId.value_or(QString());
  // Blank counts as not set; what is set is sent as the user saved it.
  const bool noToken = token.trimmed().isEmpty();
  const bool noFarm = farm.trimmed().isEmpty();
  if (noToken || noFarm) {
    const QString missing = noToken && noFarm ? QStringLiteral("the HiveOS API token and the farm id are")
                            : noToken         ? QStringLiteral("the HiveOS API token is")
                                              : QStringLiteral("the farm id is");
    throw HiveSettingsMissing(kSavingError + missing + QStringLiteral(" not set"));
  }
  // The farm id is typed by the user: encoded, it stays one path segment whatever it holds.
  const QString url = Endpoints::current().hiveApiBase + QStringLiteral("/farms/") +
                      QString::fromLatin1(QUrl::toPercentEncoding(farm)) + QStringLiteral("/workers/multi");
  std::exception_ptr error;
  try {
    QList<WorkerCredentials> created = co_await createWorkers(client_, url, token);
    co_await appendAfterStored(std::move(created));
    co_return;
  } catch (...) {
    error = std::current_exception();
  }
  throw AppException(kSavingError + errorText(error));
}

QCoro::Task<void> WorkersRepository::appendAfterStored(QList<WorkerCredentials> credentials) {
  // Read, extended and started writing without a pause, so a change made while HiveOS was
  // answering is part of what is written.
  boost::json::array array;
  if (const auto text = store_.getString(kKey)) {
    auto value = json_text::parse(text->toStdString());
    if (!value.is_array()) throw std::runtime_error("the stored credentials are not a JSON array");
    array = std::move(value.get_array());
  }
  QList<QString> ids;
  for (const auto& element : array) {
    const auto* id = element.is_object() ? element.get_object().if_contains("id") : nullptr;
    ids << (id && !id->is_null() ? json_text::displayText(*id) : QString());
  }
  const qsizetype stored = ids.size();
  for (const auto& credential : credentials) ids << credential.id;
  const QList<QString> keys = identities(ids);

  std::map<QString, QString> secrets = store_.secretMap(kKey);
  // Whatever the keyring holds for the stored elements stays, read in this run or not.
  std::set<QString> keep(keys.begin(), keys.begin() + stored);
  for (qsizetype i = 0; i < stored; ++i) {
    // A password left as clear text by an older file moves to the keyring with this write.
    if (!array[i].is_object() || ids[i].isEmpty()) continue;
    auto* password = array[i].get_object().if_contains("password");
    if (!password || !password->is_string() || password->get_string().empty()) continue;
    secrets[keys[i]] = json_text::toQString(password->get_string());
    *password = "";
  }
  for (qsizetype i = 0; i < credentials.size(); ++i) {
    auto object = credentials[i].toJson();
    secrets[keys[stored + i]] = credentials[i].password;
    object["password"] = "";
    array.push_back(std::move(object));
  }
  co_await persist(std::move(array), std::move(secrets), std::move(keep));
}
