/*
 * Keeps preferences in memory and writes them through to a JSON file, with secrets going to a
 * SecretVault instead. open() loads the file, then the vault, and moves clear-text secrets across;
 * after that the getters answer from memory alone. Ordinary setters change values_ and rewrite the
 * whole file, undoing the change if that fails. Secret setters change memory first and then the
 * vault, whose failure becomes a warning rather than an exception, so a secret may last only as
 * long as the store.
 */
#include "infrastructure/services/preferences_store.h"

#include "infrastructure/services/json_text.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>
#include <boost/json.hpp>

Q_LOGGING_CATEGORY(lcPrefs, "brimvale.preferences")

namespace {

// Single secrets, each a vault item under its own key. Reads and writes of these keys are routed
// to secrets_ and the vault instead of values_.
const QStringList kSecretKeys = {QStringLiteral("auth_token"), QStringLiteral("userAuthKey"), QStringLiteral("hiveKey")};
// For these keys the vault holds one item with a JSON object of secrets by identity, while any
// ordinary value under the same key stays in values_ and the file.
const QStringList kSecretMapKeys = {QStringLiteral("workers_credentials"), QStringLiteral("templates")};

std::string utf8(const QString& s) { return s.toStdString(); }

// Plain erase moves the last key into the gap; the file's key order matters.
void eraseKeepingOrder(boost::json::object& object, const std::string& key) {
  const auto it = object.find(key);
  if (it != object.end()) object.stable_erase(it);
}

}  // namespace

bool PreferencesStore::isSecretKey(const QString& key) { return kSecretKeys.contains(key); }
bool PreferencesStore::isSecretMapKey(const QString& key) { return kSecretMapKeys.contains(key); }

// Only works out the path; disk and vault are first touched in open(). The path is built from
// folder_ because the parameter has been moved from by then.
PreferencesStore::PreferencesStore(QString folder, std::shared_ptr<SecretVault> vault)
    : folder_(std::move(folder)), vault_(std::move(vault)) {
  filePath_ = QDir(folder_).filePath(QString::fromLatin1(kFileName));
}

QCoro::Task<std::unique_ptr<PreferencesStore>> PreferencesStore::open(QString folder,
                                                                     std::shared_ptr<SecretVault> vault) {
  std::unique_ptr<PreferencesStore> store(new PreferencesStore(folder, std::move(vault)));
  QDir().mkpath(folder);
  // The file has to be loaded before the vault is asked, since the secrets found in it decide
  // which vault items are skipped.
  store->loadFile();

  // Clear-text secrets left by older files are read as they are and moved into the vault.
  std::vector<QString> clearText;
  for (const QString& key : kSecretKeys) {
    const auto it = store->values_.find(utf8(key));
    if (it != store->values_.end() && it->value().is_string()) {
      store->secrets_[key] = json_text::toQString(it->value().get_string());
      clearText.push_back(key);
    }
  }

  for (const QString& key : kSecretKeys) {
    // Clear text from the file wins: the vault is not asked for this key, and its item is
    // overwritten when the secret is moved.
    if (store->secrets_.count(key)) continue;
    const auto result = co_await store->vault_->read(key);
    if (result.status == SecretVault::Status::Ok) {
      store->secrets_[key] = result.value;
    } else if (result.status == SecretVault::Status::Unavailable) {
      store->vaultFailed(result.error);
      // One unavailable answer ends the reading, and the map secrets and the move below are
      // skipped too. A status other than Ok or Unavailable just leaves the key without a value.
      break;
    }
  }
  if (!store->vaultUnavailable_) {
    for (const QString& key : kSecretMapKeys) {
      const auto result = co_await store->vault_->read(key);
      if (result.status == SecretVault::Status::Unavailable) {
        store->vaultFailed(result.error);
        break;
      }
      // Each map stands alone: a missing item is passed over, and one that does not parse is
      // logged and ignored without stopping open(). Entries whose value is not a string are
      // dropped.
      if (result.status != SecretVault::Status::Ok) continue;
      try {
        const auto parsed = json_text::parse(utf8(result.value));
        std::map<QString, QString> entries;
        if (parsed.is_object()) {
          for (const auto& entry : parsed.get_object())
            if (entry.value().is_string())
              entries[json_text::toQString(entry.key())] = json_text::toQString(entry.value().get_string());
        }
        store->secretMaps_[key] = std::move(entries);
      } catch (const std::exception&) {
        qCWarning(lcPrefs) << "secret item" << key << "is not readable; ignoring it";
      }
    }
  }

  if (!store->vaultUnavailable_ && !clearText.empty()) {
    bool moved = true;
    // Keys leave the file only after every vault write has succeeded. If the first succeeds and
    // the second fails, the file keeps both in clear text, and the next open() reads them from
    // there and tries again.
    for (const QString& key : clearText) {
      const QString error = co_await store->vault_->write(key, store->secrets_[key]);
      if (!error.isEmpty()) {
        store->vaultFailed(error);
        moved = false;
        break;
      }
    }
    if (moved) {
      for (const QString& key : clearText) eraseKeepingOrder(store->values_, utf8(key));
      // The file keeps its clear text until this write succeeds; a failure here loses nothing.
      try {
        store->persistFile();
      } catch (const PreferencesError& e) {
        qCWarning(lcPrefs) << "could not rewrite preferences after moving secrets:" << e.what();
      }
    }
  }
  co_return store;
}

// A missing file is the normal first start and gives no warning. A file that cannot be read, is
// not JSON or is not an object at the top is moved out of the way, so the next save cannot
// overwrite it.
void PreferencesStore::loadFile() {
  QFile file(filePath_);
  if (!file.exists()) return;

  QString problem;
  if (!file.open(QIODevice::ReadOnly)) {
    problem = QStringLiteral("it could not be read (%1)").arg(file.errorString());
  } else {
    const QByteArray bytes = file.readAll();
    file.close();
    boost::system::error_code ec;
    auto parsed = boost::json::parse(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), ec);
    if (ec || !parsed.is_object()) {
      problem = QStringLiteral("it is damaged");
    } else {
      values_ = std::move(parsed.get_object());
      return;
    }
  }

  const QString aside = filePath_ + QStringLiteral(".unreadable-") +
                        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  // QFile::rename() does not replace an existing file, so a name already taken also ends in the
  // branch that blocks writing.
  if (QFile::rename(filePath_, aside)) {
    warn(QStringLiteral("Your saved preferences could not be used because %1. The file was kept as \"%2\" "
                        "and the program starts with empty preferences.")
             .arg(problem, QFileInfo(aside).fileName()));
  } else {
    fileBlocked_ = true;
    warn(QStringLiteral("Your saved preferences could not be used because %1, and the file could not be "
                        "kept aside. The program starts with empty preferences and will not change that file "
                        "in this session.")
             .arg(problem));
  }
}

QStringList PreferencesStore::takeWarnings() {
  QStringList out;
  // The swap hands the messages over and leaves the queue empty, so each is returned once.
  out.swap(warnings_);
  return out;
}

// Messages are queued as well as signalled because those raised inside open() come before the
// caller has the store and can connect to it.
void PreferencesStore::warn(const QString& message) {
  warnings_ << message;
  Q_EMIT warning(message);
}

void PreferencesStore::vaultFailed(const QString& reason) {
  vaultUnavailable_ = true;
  qCWarning(lcPrefs) << "secret storage unavailable:" << reason;
  // Later failures are still logged, but the user is told only once per store.
  if (vaultWarned_) return;
  vaultWarned_ = true;
  warn(QStringLiteral("The system keyring is not available or is locked, so your sign-in token, API keys and "
                      "worker passwords are kept only until the program closes. Unlock or set up the keyring "
                      "to have them remembered."));
}

void PreferencesStore::persistFile() {
  // Thrown before the file is touched; setPlain() and erasePlain() then undo their change in
  // memory, so ordinary preferences cannot be changed in such a session.
  if (fileBlocked_) throw PreferencesError("the preferences file is kept unchanged because it could not be read");
  // QSaveFile writes to a temporary file and replaces the target in commit(), so a failed save
  // leaves the previous preferences in place.
  QSaveFile file(filePath_);
  if (!file.open(QIODevice::WriteOnly)) {
    throw PreferencesError(QStringLiteral("could not save preferences: %1").arg(file.errorString()).toStdString());
  }
  const std::string text = json_text::write(values_);
  if (file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) ||
      !file.commit()) {
    throw PreferencesError(QStringLiteral("could not save preferences: %1").arg(file.errorString()).toStdString());
  }
}

bool PreferencesStore::contains(const QString& key) const {
  if (isSecretKey(key)) return secrets_.count(key) > 0;
  return values_.contains(utf8(key));
}

// A value of another type reads as nothing, the same as an absent key; the getters below follow
// the same rule.
std::optional<QString> PreferencesStore::getString(const QString& key) const {
  if (isSecretKey(key)) {
    const auto it = secrets_.find(key);
    if (it == secrets_.end()) return std::nullopt;
    return it->second;
  }
  const auto* v = values_.if_contains(utf8(key));
  if (!v || !v->is_string()) return std::nullopt;
  return json_text::toQString(v->get_string());
}

std::optional<bool> PreferencesStore::getBool(const QString& key) const {
  const auto* v = values_.if_contains(utf8(key));
  if (!v || !v->is_bool()) return std::nullopt;
  return v->get_bool();
}

std::optional<double> PreferencesStore::getDouble(const QString& key) const {
  const auto* v = values_.if_contains(utf8(key));
  if (!v) return std::nullopt;
  if (v->is_double()) return v->get_double();
  // A number written in the file without a fraction or exponent, such as 5, is parsed as an
  // integer, so integers are accepted here as well.
  if (v->is_int64()) return static_cast<double>(v->get_int64());
  if (v->is_uint64()) return static_cast<double>(v->get_uint64());
  return std::nullopt;
}

std::optional<QStringList> PreferencesStore::getStringList(const QString& key) const {
  const auto* v = values_.if_contains(utf8(key));
  if (!v || !v->is_array()) return std::nullopt;
  QStringList out;
  // Items that are not strings are turned into text rather than skipped, so the list keeps its
  // length and order.
  for (const auto& item : v->get_array())
    out << (item.is_string() ? json_text::toQString(item.get_string()) : json_text::displayText(item));
  return out;
}

// Memory and file change together or not at all: if the save throws, the old value returns, or a
// new key is removed again, and the exception goes on to the caller. Nothing in here waits, so the
// change is complete when the call returns.
QCoro::Task<void> PreferencesStore::setPlain(QString key, boost::json::value value) {
  const std::string k = utf8(key);
  std::optional<boost::json::value> old;
  if (const auto* v = values_.if_contains(k)) old = *v;
  values_[k] = std::move(value);
  try {
    persistFile();
  } catch (...) {
    if (old) values_[k] = *old;
    else eraseKeepingOrder(values_, k);
    throw;
  }
  co_return;
}

QCoro::Task<void> PreferencesStore::setString(QString key, QString value) {
  if (isSecretKey(key)) {
    co_await storeSecret(key, value);
    co_return;
  }
  co_await setPlain(key, boost::json::value(json_text::toJsonString(value)));
}

QCoro::Task<void> PreferencesStore::setBool(QString key, bool value) { co_await setPlain(key, boost::json::value(value)); }

QCoro::Task<void> PreferencesStore::setDouble(QString key, double value) {
  co_await setPlain(key, boost::json::value(value));
}

QCoro::Task<void> PreferencesStore::setStringList(QString key, QStringList value) {
  boost::json::array array;
  for (const auto& item : value) array.emplace_back(json_text::toJsonString(item));
  co_await setPlain(key, boost::json::value(std::move(array)));
}

// Stores a secret, or removes it when `value` is empty of one. The parameters are taken by value
// because they are still needed after the vault has been waited for.
QCoro::Task<void> PreferencesStore::storeSecret(QString key, std::optional<QString> value) {
  // Memory first, so a read right after this call sees the new value.
  if (value) secrets_[key] = *value;
  else secrets_.erase(key);

  // A vault error does not undo the change in memory: the new value stays readable, and the user
  // is warned through vaultFailed().
  const QString error = value ? co_await vault_->write(key, *value) : co_await vault_->remove(key);
  if (!error.isEmpty()) vaultFailed(error);

  // Clear text of an older file goes away with any write of its key: the value moved on.
  erasePlain(utf8(key));
}

void PreferencesStore::erasePlain(const std::string& key) {
  // With no such key the file is not written at all, so storing a secret works even when the file
  // is blocked.
  if (!values_.contains(key)) return;
  // The whole object is copied because putting a single key back would place it at the end and
  // change the file's order.
  const boost::json::object previous = values_;
  eraseKeepingOrder(values_, key);
  try {
    persistFile();
  } catch (...) {
    values_ = previous;
    throw;
  }
}

QCoro::Task<void> PreferencesStore::remove(QString key) {
  if (isSecretKey(key)) {
    co_await storeSecret(key, std::nullopt);
    co_return;
  }
  // A list's secrets go with it; both leave memory before anything waits.
  std::optional<QCoro::Task<void>> clearingSecrets;
  // A QCoro task starts running when it is called, so setSecretMap() has already emptied the map
  // in memory by the time it first waits for the vault; the rest is awaited after the file is
  // written.
  if (isSecretMapKey(key)) clearingSecrets.emplace(setSecretMap(key, {}));
  erasePlain(utf8(key));
  if (clearingSecrets) co_await std::move(*clearingSecrets);
}

std::map<QString, QString> PreferencesStore::secretMap(const QString& key) const {
  const auto it = secretMaps_.find(key);
  return it == secretMaps_.end() ? std::map<QString, QString>{} : it->second;
}

QCoro::Task<void> PreferencesStore::setSecretMap(QString key, std::map<QString, QString> secrets) {
  // Noted before the map is moved away below. An empty map removes the vault item instead of
  // storing an empty object.
  const bool empty = secrets.empty();
  boost::json::object object;
  for (const auto& [identity, secret] : secrets)
    object[utf8(identity)] = json_text::toJsonString(secret);
  // Memory is replaced before the vault is waited for, so secretMap() gives the new secrets at
  // once and keeps them if the vault fails.
  secretMaps_[key] = std::move(secrets);
  const QString error = empty ? co_await vault_->remove(key) : co_await vault_->write(key, json_text::writeQ(object));
  if (!error.isEmpty()) vaultFailed(error);
}
