#pragma once
// The one local key-value store of everything the program keeps between runs.
//
// Values are texts, booleans, floating-point numbers or lists of texts, kept in a JSON file
// (key order preserved) that is replaced atomically on every write. Reads are answered from
// memory, so a read right after a write sees it. Secret keys never reach the file: their
// values live in the SecretVault; clear text found in an older file is still read and is
// moved into the vault by the next write of that key.
//
// Other processes may use the same file (the command line beside the desktop client, or a
// second copy): each write takes a lock beside the file, reads the file as it is now, changes
// only the keys it writes and replaces the file; memory then holds what the file holds, so the
// other processes' changes are seen after this process's next write. The folder and every file
// the store writes are the user's alone (0700 and 0600).
//
// The work is shared out: PreferencesDocument keeps the file, SecretKeeping the secrets and the
// keyring, SecretListWriter the ordered writes of lists with secrets; preference_keys says which
// key is what.

#include "infrastructure/storage/preferences_document.h"
#include "infrastructure/storage/preferences_error.h"
#include "infrastructure/storage/secret_keeping.h"
#include "infrastructure/storage/secret_list_writer.h"
#include "infrastructure/storage/secret_vault.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <boost/json/object.hpp>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <qcoro/qcorotask.h>

class PreferencesStore : public QObject {
  Q_OBJECT
 public:
  static constexpr const char* kFileName = "preferences.json";

  // Keys whose whole value is a secret.
  static bool isSecretKey(const QString& key);
  // Keys whose entries carry secret fields; their secrets are kept as one vault item per key,
  // a JSON map from entry identity to secret (see secretMap / setSecretMap).
  static bool isSecretMapKey(const QString& key);

  // Opens the store in `folder` (created when missing) and reads the secret keys from the vault.
  // An unreadable or corrupted file is kept aside under a new name and the store starts empty;
  // a value of the wrong type under a known key is left out (the file is copied aside first).
  // The reason and the name of the copy are available from takeWarnings().
  static QCoro::Task<std::unique_ptr<PreferencesStore>> open(QString folder, std::shared_ptr<SecretVault> vault);

  QString filePath() const { return filePath_; }
  // Plain-words messages for the user gathered while opening (corrupt file, keyring unavailable).
  QStringList takeWarnings();

  bool contains(const QString& key) const;
  std::optional<QString> getString(const QString& key) const;
  std::optional<bool> getBool(const QString& key) const;
  std::optional<double> getDouble(const QString& key) const;
  std::optional<QStringList> getStringList(const QString& key) const;

  // Each write updates memory at once, then persists. A failed write restores the old value
  // in memory and throws PreferencesError.
  QCoro::Task<void> setString(QString key, QString value);
  QCoro::Task<void> setBool(QString key, bool value);
  QCoro::Task<void> setDouble(QString key, double value);
  QCoro::Task<void> setStringList(QString key, QStringList value);
  QCoro::Task<void> remove(QString key);

  // Secret parts of list entries, keyed by entry identity.
  std::map<QString, QString> secretMap(const QString& key) const;
  // The keyring item becomes `secrets`, plus the secret it already holds for each identity in
  // `keep` that `secrets` lacks (entries whose secret this run could not read and must not lose).
  QCoro::Task<void> setSecretMap(QString key, std::map<QString, QString> secrets, std::set<QString> keep = {});
  // Writes a list (`value`, stored under `key` in the file) together with the keyring item of its
  // secrets, in the order that survives the program being stopped at any moment: the keyring
  // first gets the new secrets beside the old ones, then the file changes, and only then do the
  // secrets the file no longer points at leave the keyring. Memory holds both at once, so a read
  // right after this call sees the new list with its secrets. When the keyring refuses, the list
  // is stored and its secrets kept for this run (see setSecretMap). Throws PreferencesError when
  // the file cannot be written; memory and the file then keep the old list.
  QCoro::Task<void> setListWithSecrets(QString key, boost::json::value value, std::map<QString, QString> secrets,
                                       std::set<QString> keep = {});

  // True while secrets can only be held in memory for this session.
  bool secretsInMemoryOnly() const { return secrets_.inMemoryOnly(); }
  // True while the value of this secret key (or list of secrets) written in this run has not
  // reached the keyring: it is kept until the program closes.
  bool keptForThisRunOnly(const QString& key) const { return secrets_.keptForThisRunOnly(key); }
  // True while the keyring still holds a secret that was removed: it is not read, and its
  // removal is tried again whenever the keyring answers and at every start.
  bool removalPending(const QString& key) const;

  // Writes what the keyring refused earlier and reads what it could not be asked at start.
  // Runs by itself after any keyring call that succeeds.
  QCoro::Task<void> retryPendingSecrets();

 Q_SIGNALS:
  // A plain-words message for the user; emitted at most once per kind of problem.
  void warning(const QString& message);
  // A write of a list with secrets finished (internal: the next write of that list waits for it).
  void listWriteDone(const QString& key);

 private:
  PreferencesStore(const QString& folder, std::shared_ptr<SecretVault> vault);
  QCoro::Task<void> setPlain(QString key, boost::json::value value);
  void warn(const QString& message);

  QString filePath_;
  QStringList warnings_;
  PreferencesDocument document_;  // the file and everything but the secrets
  SecretKeeping secrets_;
  SecretListWriter lists_;
};
