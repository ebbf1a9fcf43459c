#pragma once
// The secrets of the preferences and how they are kept in the keyring: whole-value secrets
// (one keyring item each) and the secrets of lists (one item per list, a map from entry
// identity to secret).
//
// Everything is read at start and answered from memory. A keyring that refuses a write leaves
// the value in memory for this run and the user is told once; a refused removal is noted in the
// file and done before anything is read at the next start; what the keyring could not be asked
// at start is read when it answers again. After any keyring call that succeeds, whatever waits
// is tried again.

#include "infrastructure/storage/keyring_notes.h"
#include "infrastructure/storage/secret_vault.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <set>
#include <vector>

class PreferencesDocument;

class SecretKeeping : public QObject {
  Q_OBJECT
 public:
  // Tells the user something in plain words; the messages never hold a secret.
  using Warn = std::function<void(const QString&)>;

  SecretKeeping(PreferencesDocument& document, std::shared_ptr<SecretVault> vault, Warn warn);

  // Takes the clear-text secrets an older file holds (moving them into the keyring), then reads
  // the rest from the keyring. The file must have been loaded.
  QCoro::Task<void> readAtStart();

  bool has(const QString& key) const { return secrets_.count(key) > 0; }
  std::optional<QString> secret(const QString& key) const;
  std::map<QString, QString> secretMap(const QString& key) const;

  // Sets (or, with nothing, removes) a whole-value secret.
  QCoro::Task<void> store(QString key, std::optional<QString> value);
  // See PreferencesStore::setSecretMap.
  QCoro::Task<void> setSecretMap(QString key, std::map<QString, QString> secrets, std::set<QString> keep);
  QCoro::Task<void> retryPending();

  bool inMemoryOnly() const { return vaultUnavailable_; }
  bool keptForThisRunOnly(const QString& key) const { return pendingWrites_.count(key) > 0; }
  bool removalPending(const QString& key) const { return notes_.removalMarkers().contains(key); }

  // For the write of a list together with its secrets (SecretListWriter).
  std::shared_ptr<SecretVault> vault() const { return vault_; }
  // False while the keyring is not answering, or its item for `key` could not be read yet.
  bool keyringAnswers(const QString& key) const { return !unread_.count(key) && !vaultUnavailable_; }
  // The list's secrets as this run knows them.
  std::map<QString, QString>& known(const QString& key) { return secretMaps_[key]; }
  // What the list's keyring item holds, as far as known.
  std::map<QString, QString>& inKeyring(const QString& key) { return inKeyring_[key]; }
  // After a keyring write: remembers the outcome for the key and tells the user what is true.
  void secretWritten(const QString& key, const QString& error);
  // Every keyring write: the note that the keyring holds nothing leaves the file first; when it
  // cannot, nothing is written and the reason is returned as the write's error.
  QCoro::Task<QString> writeToKeyring(std::shared_ptr<SecretVault> vault, QString key, QString text);
  // Writes a list's secrets as one keyring item, or removes the item when there are none; the
  // keyring's error text, empty on success.
  QCoro::Task<QString> putSecretMap(std::shared_ptr<SecretVault> vault, QString key, std::map<QString, QString> secrets);

 private:
  QCoro::Task<void> readKeyringAtStart(std::vector<QString> clearText);
  QCoro::Task<void> writeSecretMap(QString key);
  void secretRemoved(const QString& key, const QString& error);
  void vaultAnswered() { vaultUnavailable_ = false; }
  void vaultFailed(const QString& reason, bool warnUser = true);
  void warnRemovalPostponed(const QString& key);

  PreferencesDocument& document_;
  KeyringNotes notes_;
  std::shared_ptr<SecretVault> vault_;
  Warn warn_;
  std::map<QString, QString> secrets_;          // whole-value secrets present in memory
  std::map<QString, std::map<QString, QString>> secretMaps_;
  std::map<QString, std::map<QString, QString>> inKeyring_;  // what each list's keyring item holds, as far as known
  std::set<QString> pendingWrites_;             // secret keys whose value of this run is only in memory
  std::set<QString> unread_;                    // secret keys the keyring could not be asked at start
  std::map<QString, std::set<QString>> keepOnRead_;  // for unread lists: identities whose keyring secret stays
  QStringList postponedRemovals_;               // gathered for one notice
  bool vaultUnavailable_ = false;
  bool vaultWarned_ = false;
  bool retrying_ = false;
};
