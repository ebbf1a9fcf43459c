#include "infrastructure/repositories/hiveos_workers_repository.h"

#include "foundation/json_text.h"
#include "infrastructure/core/endpoints.h"
#include "infrastructure/core/http_client.h"
#include "infrastructure/repositories/worker_records.h"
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

using worker_records::decode;
using worker_records::identities;
using worker_records::StoredList;

std::optional<StoredList> readStored(const PreferencesStore& store) {
  const auto text = store.getString(kKey);
  if (!text) return std::nullopt;
  return worker_records::readStored(*text, store.secretMap(kKey));
}

const QString kSavingError = QStringLiteral("Saving error: ");
constexpr int kNewWorkers = 10;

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
  co_return worker_records::createdWorkers(reply.json());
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
  worker_records::StoredForm form = worker_records::storedForm(credentials);
  co_await persist(std::move(form.elements), std::move(form.secrets), std::move(form.outOfReach));
}

QCoro::Task<void> WorkersRepository::persist(boost::json::array elements, std::map<QString, QString> passwords,
                                             std::set<QString> keep) {
  // Both reach the store's memory before anything waits, so a read right after this call
  // sees the new list with its passwords.
  co_await store_.setListWithSecrets(kKey, boost::json::value(json_text::toJsonString(json_text::writeQ(elements))),
                                     std::move(passwords), std::move(keep));
}

QCoro::Task<void> WorkersRepository::rentedServerIdToCredential(const QList<QMap<QString, QString>>& bindings) {
  const auto elements = readStored(store_);
  if (!elements) return []() -> QCoro::Task<void> { co_return; }();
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
  // Reads right after see the change, because the store answers from memory.
  return [](WorkersRepository* self, QList<WorkerCredentials> list) -> QCoro::Task<void> {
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
