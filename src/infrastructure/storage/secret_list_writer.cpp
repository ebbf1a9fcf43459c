#include "infrastructure/storage/secret_list_writer.h"

#include "infrastructure/storage/preferences_document.h"
#include "infrastructure/storage/preferences_log.h"
#include "infrastructure/storage/secret_keeping.h"
#include "infrastructure/storage/secret_map_text.h"

#include <QPointer>
#include <exception>
#include <optional>
#include <qcoro/qcorosignal.h>

SecretListWriter::SecretListWriter(PreferencesDocument& document, SecretKeeping& secrets)
    : document_(document), secrets_(secrets) {}

QCoro::Task<void> SecretListWriter::write(QString key, boost::json::value value, std::map<QString, QString> secrets,
                                          std::set<QString> keep) {
  if (!secrets_.keyringAnswers(key)) {
    // The keyring is not answering: the list is stored now and its secrets are kept for this run.
    auto keyring = secrets_.setSecretMap(key, std::move(secrets), std::move(keep));
    document_.set(key.toStdString(), std::move(value));
    co_await std::move(keyring);
    co_return;
  }
  const std::string k = key.toStdString();
  const QPointer<SecretListWriter> alive(this);  // the store may be closed while the keyring works
  const std::shared_ptr<SecretVault> vault = secrets_.vault();

  // Memory first: a read right after this call sees the new list with its secrets. The file
  // keeps the list it has until the keyring holds the secrets of the new one.
  auto& known = secrets_.known(key);
  for (const QString& identity : keep)
    if (!secrets.count(identity) && known.count(identity)) secrets[identity] = known[identity];
  const std::map<QString, QString> previousSecrets = known;
  known = secrets;
  document_.holdFileValue(k);
  document_.values()[k] = value;
  ++writes_[key];

  // One write of a list at a time, so the keyring sees them in the order they were made.
  while (busy_.count(key)) {
    co_await qCoro(this, &SecretListWriter::writeDone);
    if (!alive) co_return;
  }
  busy_.insert(key);
  const auto finish = [this, key] {
    if (--writes_[key] == 0) writes_.erase(key);
    busy_.erase(key);
    Q_EMIT writeDone(key);
  };

  // 1. The keyring gets the new secrets and keeps the old ones, which the file still points at.
  std::map<QString, QString> both = secrets_.inKeyring(key);
  for (const auto& [identity, secret] : previousSecrets) both.try_emplace(identity, secret);
  for (const auto& [identity, secret] : secrets) both[identity] = secret;
  const std::map<QString, QString> keyringBefore = secrets_.inKeyring(key);
  QString error;
  if (both != secrets_.inKeyring(key)) {
    const QString written = co_await secrets_.writeToKeyring(vault, key, secret_map_text::write(both));
    if (!alive) co_return;
    error = written;
    if (error.isEmpty()) secrets_.inKeyring(key) = both;
  }
  secrets_.secretWritten(key, error);  // refused: the secrets stay in memory for this run, the list is stored

  // 2. The file points at the new secrets.
  const std::optional<boost::json::value> fileBefore = document_.heldFileValue(k);
  const bool last = writes_[key] == 1;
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
      secrets_.known(key) = previousSecrets;
    } else {
      document_.setHeldFileValue(k, fileBefore);
    }
    // The file still holds the old list: so does the keyring again, where a secret of the same
    // identity was replaced.
    if (error.isEmpty() && secrets_.inKeyring(key) != keyringBefore) {
      const QString undone = co_await secrets_.putSecretMap(vault, key, keyringBefore);
      if (!alive) std::rethrow_exception(failed);
      if (undone.isEmpty()) secrets_.inKeyring(key) = keyringBefore;
      else qCWarning(lcPrefs) << "the keyring keeps the secrets of a list that could not be saved:" << undone;
    }
    finish();
    std::rethrow_exception(failed);
  }

  // 3. Only now do the secrets nothing points at any more leave the keyring.
  if (error.isEmpty() && secrets_.inKeyring(key) != secrets) {
    const QString cleanup = co_await secrets_.putSecretMap(vault, key, secrets);
    if (!alive) co_return;
    if (cleanup.isEmpty()) secrets_.inKeyring(key) = secrets;
    else qCWarning(lcPrefs) << "secrets no longer used stay in the keyring until the next write of" << key << ":" << cleanup;
  }
  finish();
  if (!secrets_.inMemoryOnly()) co_await secrets_.retryPending();
}
