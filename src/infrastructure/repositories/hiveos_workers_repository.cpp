#include "infrastructure/repositories/hiveos_workers_repository.h"

#include "infrastructure/services/json_text.h"
#include "infrastructure/services/preferences_store.h"
#include "infrastructure/services/settings_service.h"

#include <QLoggingCategory>
#include <boost/json.hpp>

Q_LOGGING_CATEGORY(lcWorkers, "brimvale.workers")

namespace {

const QString kKey = QStringLiteral("workers_credentials");

// The stored array with each element's password filled in from the keyring; a password found
// as clear text in the file is kept as it is.
std::optional<boost::json::array> readStored(const PreferencesStore& store) {
  const auto text = store.getString(kKey);
  if (!text) return std::nullopt;
  const auto value = json_text::parse(text->toStdString());
  if (!value.is_array()) throw std::runtime_error("Invalid credentials data: " + text->toStdString());
  const auto secrets = store.secretMap(kKey);
  boost::json::array elements = value.get_array();
  for (auto& element : elements) {
    if (!element.is_object()) throw std::runtime_error("Invalid credentials data: " + json_text::write(element));
    auto& object = element.get_object();
    const auto* password = object.if_contains("password");
    const bool inKeyring = !password || (password->is_string() && password->get_string().empty());
    if (!inKeyring) continue;
    const auto* id = object.if_contains("id");
    if (!id || id->is_null()) continue;
    const auto secret = secrets.find(json_text::displayText(*id));
    if (secret != secrets.end()) object["password"] = json_text::toJsonString(secret->second);
  }
  return elements;
}

QList<WorkerCredentials> decode(const boost::json::array& elements) {
  QList<WorkerCredentials> out;
  for (const auto& element : elements) out << WorkerCredentials::fromJson(element.get_object());
  return out;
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
  for (const auto& credential : getSavedCredentials())
    if (credential.isFree()) free << credential;
  if (free.isEmpty() || free.size() < count) return std::nullopt;
  return free.mid(0, std::max(count, 0));
}

QCoro::Task<void> WorkersRepository::write(QList<WorkerCredentials> credentials) {
  boost::json::array array;
  std::map<QString, QString> secrets;
  for (const auto& credential : credentials) {
    auto object = credential.toJson();
    secrets[credential.id] = credential.password;
    object["password"] = "";
    array.push_back(std::move(object));
  }
  // Both reach the store's memory before anything waits, so a read right after this call
  // sees the new list with its passwords; the keyring write finishes in the background.
  auto passwords = store_.setSecretMap(kKey, std::move(secrets));
  co_await store_.setString(kKey, json_text::writeQ(array));
  co_await std::move(passwords);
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
