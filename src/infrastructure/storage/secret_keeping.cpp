#include "infrastructure/storage/secret_keeping.h"

#include "foundation/json_text.h"
#include "infrastructure/storage/preference_keys.h"
#include "infrastructure/storage/preferences_document.h"
#include "infrastructure/storage/preferences_error.h"
#include "infrastructure/storage/preferences_log.h"
#include "infrastructure/storage/secret_map_text.h"

#include <QPointer>
#include <QTimer>
#include <boost/json.hpp>

using preference_keys::isSecret;
using preference_keys::isSecretMap;

SecretKeeping::SecretKeeping(PreferencesDocument& document, std::shared_ptr<SecretVault> vault, Warn warn)
    : document_(document), notes_(document), vault_(std::move(vault)), warn_(std::move(warn)) {}

QCoro::Task<void> SecretKeeping::readAtStart() {
  // Clear-text secrets left by older files are read as they are and moved into the vault.
  std::vector<QString> clearText;
  for (const QString& key : preference_keys::secretKeys()) {
    const auto it = document_.values().find(key.toStdString());
    if (it != document_.values().end() && it->value().is_string()) {
      secrets_[key] = json_text::toQString(it->value().get_string());
      clearText.push_back(key);
    }
  }
  co_await readKeyringAtStart(std::move(clearText));
}

QCoro::Task<void> SecretKeeping::readKeyringAtStart(std::vector<QString> clearText) {
  // Removals the keyring refused in an earlier run come first, so that nothing they should
  // have removed is read back. While one is still refused, its key reads as absent.
  QStringList stillToRemove;
  const QStringList markers = notes_.removalMarkers();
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
      notes_.setRemovalMarkers(stillToRemove);
    } catch (const PreferencesError& e) {
      qCWarning(lcPrefs) << "could not record the removals done:" << e.what();
    }
  }

  // Nothing to ask: the keyring held nothing at the last look, and every write since would have
  // taken this note out of the file first. The first window does not wait for the keyring.
  const bool calm = stillToRemove.isEmpty() && clearText.empty();
  if (calm && notes_.keyringNotedEmpty()) co_return;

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
      if (isSecret(key)) secrets_[key] = result.value;
      else secretMaps_[key] = inKeyring_[key] = secret_map_text::read(key, result.value);
    }
  }
  if (calm && !vaultUnavailable_ && unread_.empty()) notes_.noteKeyringHoldsNothing(!found);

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
        document_.forget(key.toStdString());
        keys.push_back(key.toStdString());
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

std::optional<QString> SecretKeeping::secret(const QString& key) const {
  const auto it = secrets_.find(key);
  if (it == secrets_.end()) return std::nullopt;
  return it->second;
}

std::map<QString, QString> SecretKeeping::secretMap(const QString& key) const {
  const auto it = secretMaps_.find(key);
  return it == secretMaps_.end() ? std::map<QString, QString>{} : it->second;
}

QCoro::Task<void> SecretKeeping::store(QString key, std::optional<QString> value) {
  // Memory first, so a read right after this call sees the new value; this run's value
  // supersedes whatever the keyring could not be asked at start.
  if (value) secrets_[key] = *value;
  else secrets_.erase(key);
  unread_.erase(key);

  // Awaited into named locals, one branch each: a QString coming out of a co_await inside a
  // conditional expression loses a reference too many with GCC 12.
  // The keyring may answer after the store has been closed (a write left running at exit): the
  // call keeps the vault alive, and nothing of the store is touched once it has gone.
  const QPointer<SecretKeeping> alive(this);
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
  document_.erase(key.toStdString());
  if (!vaultUnavailable_) co_await retryPending();
}

void SecretKeeping::secretWritten(const QString& key, const QString& error) {
  if (!error.isEmpty()) {
    // A removal refused earlier still stands: the keyring holds the old value, not this one.
    pendingWrites_.insert(key);
    vaultFailed(error);
    return;
  }
  pendingWrites_.erase(key);
  vaultAnswered();
  notes_.dropRemovalMarker(key);
}

void SecretKeeping::secretRemoved(const QString& key, const QString& error) {
  pendingWrites_.erase(key);
  if (error.isEmpty()) {
    vaultAnswered();
    notes_.dropRemovalMarker(key);
    return;
  }
  // Not the "kept until the program closes" warning: a removal that waits is told as such.
  vaultFailed(error, false);
  QStringList markers = notes_.removalMarkers();
  if (!markers.contains(key)) markers << key;
  try {
    notes_.setRemovalMarkers(markers);
  } catch (const PreferencesError& e) {
    qCWarning(lcPrefs) << "could not record a refused removal:" << e.what();
    warn_(QStringLiteral("Your %1 could not be deleted from the system keyring, and the program could not note it "
                         "for later either. It may be used again the next time the program starts.")
              .arg(preference_keys::describeSecret(key)));
    return;
  }
  warnRemovalPostponed(key);
}

void SecretKeeping::vaultFailed(const QString& reason, bool warnUser) {
  vaultUnavailable_ = true;
  qCWarning(lcPrefs) << "secret storage unavailable:" << reason;
  if (vaultWarned_ || !warnUser) return;
  vaultWarned_ = true;
  warn_(QStringLiteral("The system keyring is not available or is locked, so your sign-in token, API keys and "
                       "worker passwords are kept only until the program closes. Unlock or set up the keyring "
                       "to have them remembered."));
}

void SecretKeeping::warnRemovalPostponed(const QString& key) {
  // The removals of one action (a reset removes four) are told in one notice.
  const QString what = preference_keys::describeSecret(key);
  if (!postponedRemovals_.contains(what)) postponedRemovals_ << what;
  if (postponedRemovals_.size() > 1) return;
  QTimer::singleShot(200, this, [this] {
    const QString all = postponedRemovals_.join(QStringLiteral(", "));
    const bool several = postponedRemovals_.size() > 1;
    postponedRemovals_.clear();
    warn_(QStringLiteral("The system keyring did not let the program delete your %1 now. %2 will not be used again "
                         "and will be deleted when the keyring answers or the program next starts.")
              .arg(all, several ? QStringLiteral("They") : QStringLiteral("It")));
  });
}

QCoro::Task<QString> SecretKeeping::putSecretMap(std::shared_ptr<SecretVault> vault, QString key,
                                                 std::map<QString, QString> secrets) {
  // An empty map is no item at all.
  if (secrets.empty()) {
    const QString removed = co_await vault->remove(key);
    co_return removed;
  }
  const QString written = co_await writeToKeyring(vault, key, secret_map_text::write(secrets));
  co_return written;
}

QCoro::Task<QString> SecretKeeping::writeToKeyring(std::shared_ptr<SecretVault> vault, QString key, QString text) {
  const QString blocked = notes_.clearBeforeKeyringWrite();
  if (!blocked.isEmpty()) co_return blocked;
  // Nothing of the store is touched after this wait: it may have been closed meanwhile.
  co_return co_await vault->write(std::move(key), std::move(text));
}

QCoro::Task<void> SecretKeeping::retryPending() {
  if (retrying_) co_return;
  if (pendingWrites_.empty() && unread_.empty() && notes_.removalMarkers().isEmpty()) co_return;
  retrying_ = true;
  const QPointer<SecretKeeping> alive(this);  // see store
  const std::shared_ptr<SecretVault> vault = vault_;
  // Every step stops at the first refusal: the keyring is not answering yet.
  bool answering = true;
  for (const QString& key : notes_.removalMarkers()) {
    if (pendingWrites_.count(key)) continue;  // a value of this run replaces it when written
    const QString error = co_await vault->remove(key);
    if (!alive) co_return;
    if (!error.isEmpty()) {
      answering = false;
      break;
    }
    notes_.dropRemovalMarker(key);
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
    if (isSecret(key)) {
      if (result.status == SecretVault::Status::Ok) secrets_[key] = result.value;
      continue;
    }
    // A list written in this run while the keyring was away keeps the keyring's secrets of
    // the identities it still lists.
    auto& known = secretMaps_[key];
    const auto keep = keepOnRead_.find(key);
    if (result.status == SecretVault::Status::Ok) {
      inKeyring_[key] = secret_map_text::read(key, result.value);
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
    if (isSecret(key)) {
      const auto it = secrets_.find(key);
      if (it == secrets_.end()) {
        pendingWrites_.erase(key);
        continue;
      }
      error = co_await writeToKeyring(vault, key, it->second);
    } else if (secretMaps_[key].empty()) {
      error = co_await vault->remove(key);
    } else {
      error = co_await writeToKeyring(vault, key, secret_map_text::write(secretMaps_[key]));
    }
    if (!alive) co_return;
    if (!error.isEmpty()) {
      answering = false;
      break;
    }
    if (isSecretMap(key)) inKeyring_[key] = secretMaps_[key];
    pendingWrites_.erase(key);
    notes_.dropRemovalMarker(key);
  }
  if (answering) vaultAnswered();
  retrying_ = false;
}

QCoro::Task<void> SecretKeeping::setSecretMap(QString key, std::map<QString, QString> secrets, std::set<QString> keep) {
  auto& known = secretMaps_[key];
  if (unread_.count(key) && !secrets.empty()) {
    // The keyring's copy was never read: what it holds for the kept identities is merged in
    // once it answers; until then memory holds what this run knows.
    for (const QString& identity : keep)
      if (!secrets.count(identity) && known.count(identity)) secrets[identity] = known[identity];
    known = std::move(secrets);
    keepOnRead_[key] = std::move(keep);
    pendingWrites_.insert(key);
    co_await retryPending();
    co_return;
  }
  unread_.erase(key);
  keepOnRead_.erase(key);
  for (const QString& identity : keep)
    if (!secrets.count(identity) && known.count(identity)) secrets[identity] = known[identity];
  known = std::move(secrets);
  co_await writeSecretMap(key);
}

QCoro::Task<void> SecretKeeping::writeSecretMap(QString key) {
  const std::map<QString, QString> secrets = secretMaps_[key];
  const QPointer<SecretKeeping> alive(this);  // see store
  const std::shared_ptr<SecretVault> vault = vault_;
  if (secrets.empty()) {
    const QString error = co_await vault->remove(key);
    if (!alive) co_return;
    if (error.isEmpty()) inKeyring_.erase(key);
    secretRemoved(key, error);
  } else {
    const QString error = co_await writeToKeyring(vault, key, secret_map_text::write(secrets));
    if (!alive) co_return;
    if (error.isEmpty()) inKeyring_[key] = secrets;
    secretWritten(key, error);
  }
  if (!vaultUnavailable_) co_await retryPending();
}
