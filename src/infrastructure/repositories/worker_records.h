#pragma once
// The worker credentials as HiveOS sends them and as the preferences file keeps them, read and
// written without the network or the store, so each can be checked on its own.

#include "domain/entities/worker_credentials.h"

#include <QList>
#include <QString>
#include <boost/json/array.hpp>
#include <boost/json/value.hpp>
#include <map>
#include <set>
#include <vector>

namespace worker_records {

// The workers of HiveOS's reply to creating workers, every key held to its type. Throws
// std::runtime_error naming the worker by its place and never quoting a value (the password is
// among them).
QList<WorkerCredentials> createdWorkers(const boost::json::value& body);

// The keyring identity of each element: its id, and for the n-th element of the same id
// (n > 1) the id and n, so elements sharing an id keep their own passwords; no two elements
// share one.
QList<QString> identities(const QList<QString>& ids);

// The stored array's elements with each password filled in from the keyring's map where it has
// it; a password found as clear text in the file is kept as it is.
struct StoredList {
  boost::json::array elements;
  std::vector<bool> outOfReach;  // the element's password is in the keyring, which cannot give it now
};
// Throws std::runtime_error("Invalid credentials data: …") when the text is not a JSON array of
// objects.
StoredList readStored(const QString& text, const std::map<QString, QString>& secrets);
// The credentials of the stored elements; throws as WorkerCredentials::fromJson does.
QList<WorkerCredentials> decode(const StoredList& stored);

// What a list of credentials is written as: the array for the file (every "password" empty),
// the passwords for the keyring by identity, and the identities whose password this run could
// not read, which the keyring keeps.
struct StoredForm {
  boost::json::array elements;
  std::map<QString, QString> secrets;
  std::set<QString> outOfReach;
};
StoredForm storedForm(const QList<WorkerCredentials>& credentials);

}  // namespace worker_records
