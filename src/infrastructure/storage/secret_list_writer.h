#pragma once
// Writes a list (kept in the preferences file) together with the keyring item of its secrets,
// in the order that survives the program being stopped at any moment: the keyring first gets
// the new secrets beside the old ones, then the file changes, and only then do the secrets the
// file no longer points at leave the keyring. Writes of one list go one at a time, so the
// keyring sees them in the order they were made.

#include <QObject>
#include <QString>
#include <boost/json/value.hpp>
#include <map>
#include <qcoro/qcorotask.h>
#include <set>

class PreferencesDocument;
class SecretKeeping;

class SecretListWriter : public QObject {
  Q_OBJECT
 public:
  SecretListWriter(PreferencesDocument& document, SecretKeeping& secrets);

  // See PreferencesStore::setListWithSecrets.
  QCoro::Task<void> write(QString key, boost::json::value value, std::map<QString, QString> secrets,
                          std::set<QString> keep);

 Q_SIGNALS:
  // A write of the list under `key` finished; the next write of it may go.
  void writeDone(const QString& key);

 private:
  PreferencesDocument& document_;
  SecretKeeping& secrets_;
  std::map<QString, int> writes_;  // how many writes of each list are under way
  std::set<QString> busy_;         // lists a write is being made of now
};
