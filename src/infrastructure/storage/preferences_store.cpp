/*
 * Routes reads and writes of settings by key: texts under secret keys go to secrets_, plain values
 * to the JSON object in document_. A list written together with its secrets goes through lists_,
 * which works on both. open() has to load the file before it reads the secrets, because clear-text
 * secrets are looked for in the loaded values. Problems met by document_ and secrets_ come back
 * through warn().
 */
#include "infrastructure/storage/preferences_store.h"

#include "foundation/json_text.h"
#include "infrastructure/storage/preference_keys.h"
#include "infrastructure/storage/preferences_log.h"
#include "infrastructure/storage/private_files.h"

#include <QDir>
#include <boost/json.hpp>

namespace {

std::string utf8(const QString& s) { return s.toStdString(); }

}  // namespace

bool PreferencesStore::isSecretKey(const QString& key) { return preference_keys::isSecret(key); }
bool PreferencesStore::isSecretMapKey(const QString& key) { return preference_keys::isSecretMap(key); }

// The members are built in the order the header declares them, and that order matters: document_
// takes filePath_, secrets_ takes document_, and lists_ takes both. warnings_ also comes before
// the parts whose callbacks append to it.
PreferencesStore::PreferencesStore(const QString& folder, std::shared_ptr<SecretVault> vault)
    : filePath_(QDir(folder).filePath(QString::fromLatin1(kFileName))),
      document_(filePath_, [this](const QString& message) { warn(message); }),
      secrets_(document_, std::move(vault), [this](const QString& message) { warn(message); }),
      lists_(document_, secrets_) {
  connect(&lists_, &SecretListWriter::writeDone, this, &PreferencesStore::listWriteDone);
}

QCoro::Task<std::unique_ptr<PreferencesStore>> PreferencesStore::open(QString folder,
                                                                     std::shared_ptr<SecretVault> vault) {
  std::unique_ptr<PreferencesStore> store(new PreferencesStore(folder, std::move(vault)));
  // When the folder cannot be made, reading finds nothing and every write says why it failed.
  if (const QString problem = private_files::ensureFolder(folder); !problem.isEmpty())
    qCWarning(lcPrefs).noquote() << "the preferences folder:" << problem;
  PreferencesDocument::removeStaleTemporaryFiles(folder);
  store->document_.load();
  co_await store->secrets_.readAtStart();
  co_return store;
}

// Warnings raised during open() are emitted before the caller has a store to connect to, so they
// are collected for this call. The swap empties the list: a second call returns only what came
// since.
QStringList PreferencesStore::takeWarnings() {
  QStringList out;
  out.swap(warnings_);
  return out;
}

void PreferencesStore::warn(const QString& message) {
  // Also in the log, where a support request finds it; the messages never hold a secret.
  qCWarning(lcPrefs).noquote() << message;
  // Appended before the signal, so a directly connected slot that calls takeWarnings() already
  // gets this message.
  warnings_ << message;
  Q_EMIT warning(message);
}

// Looks at presence, not type: a text under a plain key gives true here while getBool gives
// nothing.
bool PreferencesStore::contains(const QString& key) const {
  if (isSecretKey(key)) return secrets_.has(key);
  return document_.values().contains(utf8(key));
}

std::optional<QString> PreferencesStore::getString(const QString& key) const {
  if (isSecretKey(key)) return secrets_.secret(key);
  const auto* v = document_.values().if_contains(utf8(key));
  if (!v || !v->is_string()) return std::nullopt;
  return json_text::toQString(v->get_string());
}

std::optional<bool> PreferencesStore::getBool(const QString& key) const {
  const auto* v = document_.values().if_contains(utf8(key));
  if (!v || !v->is_bool()) return std::nullopt;
  return v->get_bool();
}

std::optional<double> PreferencesStore::getDouble(const QString& key) const {
  const auto* v = document_.values().if_contains(utf8(key));
  if (!v) return std::nullopt;
  // A whole number such as 5 may be held as an integer and comes back as 5.0; beyond 2^53 the cast
  // can round.
  if (v->is_double()) return v->get_double();
  if (v->is_int64()) return static_cast<double>(v->get_int64());
  if (v->is_uint64()) return static_cast<double>(v->get_uint64());
  return std::nullopt;
}

std::optional<QStringList> PreferencesStore::getStringList(const QString& key) const {
  const auto* v = document_.values().if_contains(utf8(key));
  if (!v || !v->is_array()) return std::nullopt;
  QStringList out;
  // An item that is not a text is turned into one rather than dropped, so length and order stay as
  // in the file.
  for (const auto& item : v->get_array())
    out << (item.is_string() ? json_text::toQString(item.get_string()) : json_text::displayText(item));
  return out;
}

// Nothing is waited for here; an exception from document_.set reaches the caller only when the
// task is awaited.
QCoro::Task<void> PreferencesStore::setPlain(QString key, boost::json::value value) {
  document_.set(utf8(key), std::move(value));
  co_return;
}

QCoro::Task<void> PreferencesStore::setString(QString key, QString value) {
  // A refusal by the keyring does not throw: secrets_ keeps the value in memory and marks it for a
  // later try.
  if (isSecretKey(key)) {
    co_await secrets_.store(key, value);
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

QCoro::Task<void> PreferencesStore::remove(QString key) {
  if (isSecretKey(key)) {
    co_await secrets_.store(key, std::nullopt);
    co_return;
  }
  // A list's secrets go with it, but only once the file no longer lists what they belong to: a
  // write that fails, or a stop in between, must not leave a list whose passwords are gone.
  document_.erase(utf8(key));
  // With no secrets and nothing to keep the map becomes empty, which secrets_ treats as removing
  // the keyring item.
  if (isSecretMapKey(key)) co_await secrets_.setSecretMap(key, {}, {});
}

std::map<QString, QString> PreferencesStore::secretMap(const QString& key) const { return secrets_.secretMap(key); }

// With a=1, b=2 and c=3 known, passing a=9 and keep {a, b} leaves a=9 and b=2: a new secret wins
// over a kept one, and c is dropped.
QCoro::Task<void> PreferencesStore::setSecretMap(QString key, std::map<QString, QString> secrets, std::set<QString> keep) {
  co_await secrets_.setSecretMap(std::move(key), std::move(secrets), std::move(keep));
}

QCoro::Task<void> PreferencesStore::setListWithSecrets(QString key, boost::json::value value,
                                                       std::map<QString, QString> secrets, std::set<QString> keep) {
  co_await lists_.write(std::move(key), std::move(value), std::move(secrets), std::move(keep));
}

bool PreferencesStore::removalPending(const QString& key) const { return secrets_.removalPending(key); }

// Returns at once when nothing waits or another retry is already running, so its end does not
// prove that the keyring holds everything.
QCoro::Task<void> PreferencesStore::retryPendingSecrets() { co_await secrets_.retryPending(); }
