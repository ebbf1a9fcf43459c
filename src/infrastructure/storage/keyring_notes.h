#pragma once
// What the preferences file notes about the keyring for the next start: the removals of secrets
// the keyring refused (done before anything is read from it, so nothing they should have removed
// is read back), and that a full look found nothing of this program's there (so a start need
// not wait for the keyring). The second note leaves the file before any keyring write.

#include <QString>
#include <QStringList>

class PreferencesDocument;

class KeyringNotes {
 public:
  explicit KeyringNotes(PreferencesDocument& document) : document_(document) {}

  QStringList removalMarkers() const;
  // Persists the markers; throws PreferencesError (memory keeps the old ones then).
  void setRemovalMarkers(const QStringList& keys);
  // The removal under `key` is done (or superseded by a value written in its place).
  void dropRemovalMarker(const QString& key);

  // Whether the file notes that a full look at start found nothing in the keyring.
  bool keyringNotedEmpty() const;
  void noteKeyringHoldsNothing(bool nothing);
  // Before every keyring write: takes the note out of the file. When it cannot, the write must
  // not happen (the secret would not be looked for at the next start): the reason, else empty.
  QString clearBeforeKeyringWrite();

 private:
  PreferencesDocument& document_;
};
