#include "infrastructure/repositories/hiveos_workers_repository.h"

#include "foundation/json_text.h"
#include "infrastructure/services/preferences_store.h"
#include "infrastructure/services/settings_service.h"

#include <QLoggingCategory>
#include <boost/json.hpp>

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
  // Both reach the store's memory before anything waits, so a read right after this call
  // sees the new list with its passwords; the keyring write finishes in the background.
  auto passwords = store_.setSecretMap(kKey, std::move(secrets), std::move(outOfReach));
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
