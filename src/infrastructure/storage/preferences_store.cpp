#include "infrastructure/storage/preferences_store.h"

#include "foundation/json_text.h"
#include "infrastructure/storage/atomic_file.h"
#include "infrastructure/storage/inter_process_lock.h"
#include "infrastructure/storage/preference_keys.h"
#include "infrastructure/storage/preferences_file.h"
#include "infrastructure/storage/preferences_log.h"
#include "infrastructure/storage/private_files.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <boost/json.hpp>
#include <qcoro/qcorosignal.h>

namespace {

std::string utf8(const QString& s) { return s.toStdString(); }

std::map<QString, QString> secretMapFromText(const QString& key, const QString& text) {
  std::map<QString, QString> entries;
  try {
    const auto parsed = json_text::parse(utf8(text));
    if (parsed.is_object()) {
      for (const auto& entry : parsed.get_object())
        if (entry.value().is_string())
          entries[json_text::toQString(entry.key())] = json_text::toQString(entry.value().get_string());
    }
  } catch (const std::exception&) {
    qCWarning(lcPrefs) << "secret item" << key << "is not readable; ignoring it";
  }
  return entries;
}

QString secretMapText(const std::map<QString, QString>& secrets) {
  boost::json::object object;
  for (const auto& [identity, secret] : secrets) object[utf8(identity)] = json_text::toJsonString(secret);
  return json_text::writeQ(object);
}

}  // namespace

bool PreferencesStore::isSecretKey(const QString& key) { return preference_keys::isSecret(key); }
bool PreferencesStore::isSecretMapKey(const QString& key) { return preference_keys::isSecretMap(key); }

PreferencesStore::PreferencesStore(QString folder, std::shared_ptr<SecretVault> vault)
    : folder_(std::move(folder)),
      filePath_(QDir(folder_).filePath(QString::fromLatin1(kFileName))),
      vault_(std::move(vault)),
      document_(filePath_, [this](const QString& message) { warn(message); }) {}

QCoro::Task<std::unique_ptr<PreferencesStore>> PreferencesStore::open(QString folder,
                                                                     std::shared_ptr<SecretVault> vault) {
  std::unique_ptr<PreferencesStore> store(new PreferencesStore(folder, std::move(vault)));
  // When the folder cannot be made, reading finds nothing and every write says why it failed.
  if (const QString problem = private_files::ensureFolder(folder); !problem.isEmpty())
    qCWarning(lcPrefs).noquote() << "the preferences folder:" << problem;
  PreferencesDocument::removeStaleTemporaryFiles(folder);
  store->document_.load();

  // Clear-text secrets left by older files are read as they are and moved into the vault.
  std::vector<QString> clearText;
  for (const QString& key : preference_keys::secretKeys()) {
    const auto it = store->document_.values().find(utf8(key));
    if (it != store->document_.values().end() && it->value().is_string()) {
      store->secrets_[key] = json_text::toQString(it->value().get_string());
      clearText.push_back(key);
    }
  }
  co_await store->readSecretsAtStart(std::move(clearText));
  co_return store;
}

QCoro::Task<void> PreferencesStore::readSecretsAtStart(std::vector<QString> clearText) {
  // Removals the keyring refused in an earlier run come first, so that nothing they should
  // have removed is read back. While one is still refused, its key reads as absent.
  QStringList stillToRemove;
  const QStringList markers = removalMarkers();
  for (const QString& key : markers) {
    if (!vaultUnavailable_) {
      const QString error = co_await vault_->remove(key);
      if (error.isEmpty()) continue;
      vaultFailed(error, false);
    }
    stillToRemove << key;
  }
  if (stillToRemove != markers) {
    try {
      setRemovalMarkers(stillToRemove);
    } catch (const PreferencesError& e) {
      qCWarning(lcPrefs) << "could not record the removals done:" << e.what();
    }
  }

  // Nothing to ask: the keyring held nothing at the last look, and every write since would have
  // taken this note out of the file first. The first window does not wait for the keyring.
  const bool calm = stillToRemove.isEmpty() && clearText.empty();
  if (calm && keyringNotedEmpty()) co_return;

  // Every read is started at once and the answers are taken in order: one round trip to the
  // keyring instead of one per key (the first window waits for these). A keyring that does not
  // answer costs one time-out for all of them; what was not read is read when it answers again.
  std::vector<std::pair<QString, QCoro::Task<SecretVault::ReadResult>>> reads;
  for (const QStringList* keys : {&preference_keys::secretKeys(), &preference_keys::secretMapKeys()}) {
    for (const QString& key : *keys) {
      if (secrets_.count(key) || stillToRemove.contains(key)) continue;
      if (vaultUnavailable_) unread_.insert(key);
      else reads.emplace_back(key, vault_->read(key));
    }
  }
  bool found = false;
  for (auto& [key, reading] : reads) {
    const auto result = co_await std::move(reading);
    if (result.status == SecretVault::Status::Unavailable) {
      vaultFailed(result.error);
      unread_.insert(key);
    } else if (result.status == SecretVault::Status::Ok) {
      found = true;
      if (isSecretKey(key)) secrets_[key] = result.value;
      else secretMaps_[key] = inKeyring_[key] = secretMapFromText(key, result.value);
    }
  }
  if (calm && !vaultUnavailable_ && unread_.empty()) noteKeyringHoldsNothing(!found);

  if (!vaultUnavailable_ && !clearText.empty()) {
    bool moved = true;
    for (const QString& key : clearText) {
      const QString error = co_await writeToKeyring(vault_, key, secrets_[key]);
      if (!error.isEmpty()) {
        vaultFailed(error);
        moved = false;
        break;
      }
    }
    if (moved) {
      std::vector<std::string> keys;
      for (const QString& key : clearText) {
        document_.forget(utf8(key));
        keys.push_back(utf8(key));
      }
      // The file keeps its clear text until this write succeeds; a failure here loses nothing.
      try {
        document_.persist(keys);
      } catch (const PreferencesError& e) {
        qCWarning(lcPrefs) << "could not rewrite preferences after moving secrets:" << e.what();
      }
    }
  }
}

QStringList PreferencesStore::takeWarnings() {
  QStringList out;
  out.swap(warnings_);
  return out;
}

void PreferencesStore::warn(const QString& message) {
  // Also in the log, where a support request finds it; the messages never hold a secret.
  qCWarning(lcPrefs).noquote() << message;
  warnings_ << message;
  Q_EMIT warning(message);
}

void PreferencesStore::vaultFailed(const QString& reason, bool warnUser) {
  vaultUnavailable_ = true;
  qCWarning(lcPrefs) << "secret storage unavailable:" << reason;
  if (vaultWarned_ || !warnUser) return;
  vaultWarned_ = true;
  warn(QStringLiteral("The system keyring is not available or is locked, so your sign-in token, API keys and "
                      "worker passwords are kept only until the program closes. Unlock or set up the keyring "
                      "to have them remembered."));
}

bool PreferencesStore::contains(const QString& key) const {
  if (isSecretKey(key)) return secrets_.count(key) > 0;
  return document_.values().contains(utf8(key));
}

std::optional<QString> PreferencesStore::getString(const QString& key) const {
  if (isSecretKey(key)) {
    const auto it = secrets_.find(key);
    if (it == secrets_.end()) return std::nullopt;
    return it->second;
  }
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
  if (v->is_double()) return v->get_double();
  if (v->is_int64()) return static_cast<double>(v->get_int64());
  if (v->is_uint64()) return static_cast<double>(v->get_uint64());
  return std::nullopt;
}

std::optional<QStringList> PreferencesStore::getStringList(const QString& key) const {
  const auto* v = document_.values().if_contains(utf8(key));
  if (!v || !v->is_array()) return std::nullopt;
  QStringList out;
  for (const auto& item : v->get_array())
    out << (item.is_string() ? json_text::toQString(item.get_string()) : json_text::displayText(item));
  return out;
}

QCoro::Task<void> PreferencesStore::setPlain(QString key, boost::json::value value) {
  document_.set(utf8(key), std::move(value));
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

QCoro::Task<void> PreferencesStore::storeSecret(QString key, std::optional<QString> value) {
  // Memory first, so a read right after this call sees the new value; this run's value
  // supersedes whatever the keyring could not be asked at start.
  if (value) secrets_[key] = *value;
  else secrets_.erase(key);
  unread_.erase(key);

  // Awaited into named locals, one branch each: a QString coming out of a co_await inside a
  // conditional expression loses a reference too many with GCC 12.
  // The keyring may answer after the store has been closed (a write left running at exit): the
  // call keeps the vault alive, and nothing of the store is touched once it has gone.
  const QPointer<PreferencesStore> alive(this);
  const std::shared_ptr<SecretVault> vault = vault_;
  if (value) {
    const QString error = co_await writeToKeyring(vault, key, *value);
    if (!alive) co_return;
    secretWritten(key, error);
  } else {
    const QString error = co_await vault->remove(key);
    if (!alive) co_return;
    secretRemoved(key, error);
  }

  // Clear text of an older file goes away with any write of its key: the value moved on.
  document_.erase(utf8(key));
  if (!vaultUnavailable_) co_await retryPendingSecrets();
}

void PreferencesStore::secretWritten(const QString& key, const QString& error) {
  if (!error.isEmpty()) {
    // A removal refused earlier still stands: the keyring holds the old value, not this one.
    pendingWrites_.insert(key);
    vaultFailed(error);
    return;
  }
  pendingWrites_.erase(key);
  vaultAnswered();
  dropRemovalMarker(key);
}

void PreferencesStore::secretRemoved(const QString& key, const QString& error) {
  pendingWrites_.erase(key);
  if (error.isEmpty()) {
    vaultAnswered();
    dropRemovalMarker(key);
    return;
  }
  // Not the "kept until the program closes" warning: a removal that waits is told as such.
  vaultFailed(error, false);
  QStringList markers = removalMarkers();
  if (!markers.contains(key)) markers << key;
  try {
    setRemovalMarkers(markers);
  } catch (const PreferencesError& e) {
    qCWarning(lcPrefs) << "could not record a refused removal:" << e.what();
    warn(QStringLiteral("Your %1 could not be deleted from the system keyring, and the program could not note it "
                        "for later either. It may be used again the next time the program starts.")
             .arg(preference_keys::describeSecret(key)));
    return;
  }
  warnRemovalPostponed(key);
}

bool PreferencesStore::keyringNotedEmpty() const {
  const auto* note = document_.values().if_contains(preference_keys::kKeyringHoldsNothing);
  return note && note->is_bool() && note->get_bool();
}

void PreferencesStore::noteKeyringHoldsNothing(bool nothing) {
  if (keyringNotedEmpty() == nothing || document_.blocked()) return;
  const boost::json::object previous = document_.values();
  if (nothing) document_.values()[preference_keys::kKeyringHoldsNothing] = true;
  else document_.forget(preference_keys::kKeyringHoldsNothing);
  try {
    // Only onto the file this run looked from: another process that wrote it since may have put
    // a secret in the keyring after this run's look.
    if (!document_.persist({preference_keys::kKeyringHoldsNothing}, nothing)) {
      document_.values() = previous;
      qCDebug(lcPrefs) << "the file changed since the keyring was looked at: nothing is noted";
    }
  } catch (const PreferencesError& e) {
    // Without the note the keyring is asked at every start, which is only slower.
    document_.values() = previous;
    qCWarning(lcPrefs) << "could not note what the keyring holds:" << e.what();
  }
}

QCoro::Task<QString> PreferencesStore::putSecretMap(std::shared_ptr<SecretVault> vault, QString key,
                                                   std::map<QString, QString> secrets) {
  // An empty map is no item at all.
  if (secrets.empty()) {
    const QString removed = co_await vault->remove(key);
    co_return removed;
  }
  const QString written = co_await writeToKeyring(vault, key, secretMapText(secrets));
  co_return written;
}

QCoro::Task<QString> PreferencesStore::writeToKeyring(std::shared_ptr<SecretVault> vault, QString key, QString text) {
  if (document_.values().contains(preference_keys::kKeyringHoldsNothing) || document_.writtenElsewhereAsTrue(preference_keys::kKeyringHoldsNothing)) {
    const boost::json::object previous = document_.values();
    document_.forget(preference_keys::kKeyringHoldsNothing);
    try {
      document_.persist({preference_keys::kKeyringHoldsNothing});
    } catch (const PreferencesError& e) {
      // Written anyway, the secret would not be looked for at the next start: it stays in memory.
      document_.values() = previous;
      co_return QStringLiteral("the preferences file could not be updated first (%1)").arg(QString::fromUtf8(e.what()));
    }
  }
  // Nothing of the store is touched after this wait: it may have been closed meanwhile.
  co_return co_await vault->write(std::move(key), std::move(text));
}

void PreferencesStore::dropRemovalMarker(const QString& key) {
  QStringList markers = removalMarkers();
  if (!markers.removeAll(key)) return;
  try {
    setRemovalMarkers(markers);
  } catch (const PreferencesError& e) {
    // The next start removes it once more, which is harmless unless a value was written since:
    // then that value is read as absent, never an old one as present.
    qCWarning(lcPrefs) << "could not record a finished removal:" << e.what();
  }
}

void PreferencesStore::warnRemovalPostponed(const QString& key) {
  // The removals of one action (a reset removes four) are told in one notice.
  if (!postponedRemovals_.contains(preference_keys::describeSecret(key))) postponedRemovals_ << preference_keys::describeSecret(key);
  if (postponedRemovals_.size() > 1) return;
  QTimer::singleShot(200, this, [this] {
    const QString what = postponedRemovals_.join(QStringLiteral(", "));
    const bool several = postponedRemovals_.size() > 1;
    postponedRemovals_.clear();
    warn(QStringLiteral("The system keyring did not let the program delete your %1 now. %2 will not be used again "
                        "and will be deleted when the keyring answers or the program next starts.")
             .arg(what, several ? QStringLiteral("They") : QStringLiteral("It")));
  });
}

QStringList PreferencesStore::removalMarkers() const {
  QStringList out;
  const auto* v = document_.values().if_contains(preference_keys::kRemovalMarkers);
  if (!v || !v->is_array()) return out;
  for (const auto& item : v->get_array())
    if (item.is_string()) out << json_text::toQString(item.get_string());
  return out;
}

void PreferencesStore::setRemovalMarkers(const QStringList& keys) {
  const boost::json::object previous = document_.values();
  if (keys.isEmpty()) {
    document_.forget(preference_keys::kRemovalMarkers);
  } else {
    boost::json::array array;
    for (const QString& key : keys) array.emplace_back(json_text::toJsonString(key));
    document_.values()[preference_keys::kRemovalMarkers] = std::move(array);
  }
  if (document_.values() == previous) return;
  try {
    document_.persist({preference_keys::kRemovalMarkers});
  } catch (...) {
    document_.values() = previous;
    throw;
  }
}

bool PreferencesStore::removalPending(const QString& key) const { return removalMarkers().contains(key); }

void PreferencesStore::vaultAnswered() { vaultUnavailable_ = false; }

QCoro::Task<void> PreferencesStore::retryPendingSecrets() {
  if (retrying_) co_return;
  if (pendingWrites_.empty() && unread_.empty() && removalMarkers().isEmpty()) co_return;
  retrying_ = true;
  const QPointer<PreferencesStore> alive(this);  // see storeSecret
  const std::shared_ptr<SecretVault> vault = vault_;
  // Every step stops at the first refusal: the keyring is not answering yet.
  bool answering = true;
  for (const QString& key : removalMarkers()) {
    if (pendingWrites_.count(key)) continue;  // a value of this run replaces it when written
    const QString error = co_await vault->remove(key);
    if (!alive) co_return;
    if (!error.isEmpty()) {
      answering = false;
      break;
    }
    dropRemovalMarker(key);
  }
  for (const QString& key : std::set<QString>(unread_)) {
    if (!answering) break;
    const auto result = co_await vault->read(key);
    if (!alive) co_return;
    if (result.status == SecretVault::Status::Unavailable) {
      answering = false;
      break;
    }
    if (!unread_.count(key)) continue;  // written meanwhile: this run's value wins
    unread_.erase(key);
    if (isSecretKey(key)) {
      if (result.status == SecretVault::Status::Ok) secrets_[key] = result.value;
      continue;
    }
    // A list written in this run while the keyring was away keeps the keyring's secrets of
    // the identities it still lists.
    auto& known = secretMaps_[key];
    const auto keep = keepOnRead_.find(key);
    if (result.status == SecretVault::Status::Ok) {
      inKeyring_[key] = secretMapFromText(key, result.value);
      for (const auto& [identity, secret] : inKeyring_[key]) {
        const bool listed = keep == keepOnRead_.end() || keep->second.count(identity);
        if (listed && !known.count(identity)) known[identity] = secret;
      }
    }
    keepOnRead_.erase(key);
  }
  for (const QString& key : std::set<QString>(pendingWrites_)) {
    if (!answering) break;
    if (unread_.count(key)) continue;
    QString error;
    if (isSecretKey(key)) {
      const auto it = secrets_.find(key);
      if (it == secrets_.end()) {
        pendingWrites_.erase(key);
        continue;
      }
      error = co_await writeToKeyring(vault, key, it->second);
    } else if (secretMaps_[key].empty()) {
      error = co_await vault->remove(key);
    } else {
      error = co_await writeToKeyring(vault, key, secretMapText(secretMaps_[key]));
    }
    if (!alive) co_return;
    if (!error.isEmpty()) {
      answering = false;
      break;
    }
    if (isSecretMapKey(key)) inKeyring_[key] = secretMaps_[key];
    pendingWrites_.erase(key);
    dropRemovalMarker(key);
  }
  if (answering) vaultAnswered();
  retrying_ = false;
}

QCoro::Task<void> PreferencesStore::remove(QString key) {
  if (isSecretKey(key)) {
    co_await storeSecret(key, std::nullopt);
    co_return;
  }
  // A list's secrets go with it, but only once the file no longer lists what they belong to: a
  // write that fails, or a stop in between, must not leave a list whose passwords are gone.
  document_.erase(utf8(key));
  if (isSecretMapKey(key)) co_await setSecretMap(key, {});
}

std::map<QString, QString> PreferencesStore::secretMap(const QString& key) const {
  const auto it = secretMaps_.find(key);
  return it == secretMaps_.end() ? std::map<QString, QString>{} : it->second;
}

QCoro::Task<void> PreferencesStore::setSecretMap(QString key, std::map<QString, QString> secrets, std::set<QString> keep) {
  auto& known = secretMaps_[key];
  if (unread_.count(key) && !secrets.empty()) {
    // The keyring's copy was never read: what it holds for the kept identities is merged in
    // once it answers; until then memory holds what this run knows.
    for (const QString& identity : keep)
      if (!secrets.count(identity) && known.count(identity)) secrets[identity] = known[identity];
    known = std::move(secrets);
    keepOnRead_[key] = std::move(keep);
    pendingWrites_.insert(key);
    co_await retryPendingSecrets();
    co_return;
  }
  unread_.erase(key);
  keepOnRead_.erase(key);
  for (const QString& identity : keep)
    if (!secrets.count(identity) && known.count(identity)) secrets[identity] = known[identity];
  known = std::move(secrets);
  co_await writeSecretMap(key);
}

QCoro::Task<void> PreferencesStore::writeSecretMap(QString key) {
  const std::map<QString, QString> secrets = secretMaps_[key];
  const QPointer<PreferencesStore> alive(this);  // see storeSecret
  const std::shared_ptr<SecretVault> vault = vault_;
  if (secrets.empty()) {
    const QString error = co_await vault->remove(key);
    if (!alive) co_return;
    if (error.isEmpty()) inKeyring_.erase(key);
    secretRemoved(key, error);
  } else {
    const QString error = co_await writeToKeyring(vault, key, secretMapText(secrets));
    if (!alive) co_return;
    if (error.isEmpty()) inKeyring_[key] = secrets;
    secretWritten(key, error);
  }
  if (!vaultUnavailable_) co_await retryPendingSecrets();
}

QCoro::Task<void> PreferencesStore::setListWithSecrets(QString key, boost::json::value value,
                                                       std::map<QString, QString> secrets, std::set<QString> keep) {
  if (unread_.count(key) || vaultUnavailable_) {
    // The keyring is not answering: the list is stored now and its secrets are kept for this run.
    auto keyring = setSecretMap(key, std::move(secrets), std::move(keep));
    co_await setPlain(key, std::move(value));
    co_await std::move(keyring);
    co_return;
  }
  const std::string k = utf8(key);
  const QPointer<PreferencesStore> alive(this);  // see storeSecret
  const std::shared_ptr<SecretVault> vault = vault_;

  // Memory first: a read right after this call sees the new list with its secrets. The file
  // keeps the list it has until the keyring holds the secrets of the new one.
  auto& known = secretMaps_[key];
  for (const QString& identity : keep)
    if (!secrets.count(identity) && known.count(identity)) secrets[identity] = known[identity];
  const std::map<QString, QString> previousSecrets = known;
  known = secrets;
  document_.holdFileValue(k);
  document_.values()[k] = value;
  ++listWrites_[key];

  // One write of a list at a time, so the keyring sees them in the order they were made.
  while (listBusy_.count(key)) {
    co_await qCoro(this, &PreferencesStore::listWriteDone);
    if (!alive) co_return;
  }
  listBusy_.insert(key);
  const auto finish = [this, key] {
    if (--listWrites_[key] == 0) listWrites_.erase(key);
    listBusy_.erase(key);
    Q_EMIT listWriteDone(key);
  };

  // 1. The keyring gets the new secrets and keeps the old ones, which the file still points at.
  std::map<QString, QString> both = inKeyring_[key];
  for (const auto& [identity, secret] : previousSecrets) both.try_emplace(identity, secret);
  for (const auto& [identity, secret] : secrets) both[identity] = secret;
  const std::map<QString, QString> keyringBefore = inKeyring_[key];
  QString error;
  if (both != inKeyring_[key]) {
    const QString written = co_await writeToKeyring(vault, key, secretMapText(both));
    if (!alive) co_return;
    error = written;
    if (error.isEmpty()) inKeyring_[key] = both;
  }
  secretWritten(key, error);  // refused: the secrets stay in memory for this run, the list is stored

  // 2. The file points at the new secrets.
  const std::optional<boost::json::value> fileBefore = document_.heldFileValue(k);
  const bool last = listWrites_[key] == 1;
  if (last) document_.releaseFileValue(k);
  else document_.setHeldFileValue(k, value);  // later writes of this list are still on their way
  std::exception_ptr failed;
  try {
    document_.persist({k});
  } catch (...) {
    failed = std::current_exception();
  }
  if (failed) {
    if (last) {
      document_.releaseFileValue(k);
      if (fileBefore) document_.values()[k] = *fileBefore;
      else document_.forget(k);
      secretMaps_[key] = previousSecrets;
    } else {
      document_.setHeldFileValue(k, fileBefore);
    }
    // The file still holds the old list: so does the keyring again, where a secret of the same
    // identity was replaced.
    if (error.isEmpty() && inKeyring_[key] != keyringBefore) {
      const QString undone = co_await putSecretMap(vault, key, keyringBefore);
      if (!alive) std::rethrow_exception(failed);
      if (undone.isEmpty()) inKeyring_[key] = keyringBefore;
      else qCWarning(lcPrefs) << "the keyring keeps the secrets of a list that could not be saved:" << undone;
    }
    finish();
    std::rethrow_exception(failed);
  }

  // 3. Only now do the secrets nothing points at any more leave the keyring.
  if (error.isEmpty() && inKeyring_[key] != secrets) {
    const QString cleanup = co_await putSecretMap(vault, key, secrets);
    if (!alive) co_return;
    if (cleanup.isEmpty()) inKeyring_[key] = secrets;
    else qCWarning(lcPrefs) << "secrets no longer used stay in the keyring until the next write of" << key << ":" << cleanup;
  }
  finish();
  if (!vaultUnavailable_) co_await retryPendingSecrets();
}
