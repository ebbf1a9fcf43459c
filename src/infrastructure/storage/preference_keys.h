#pragma once
// What the store knows about the keys it keeps: which are secrets (kept in the keyring, never in
// the file), which lists carry secret fields, the type each key the program reads must have, the
// notes the store keeps in the file for itself, and what the user calls each secret.

#include <QString>
#include <QStringList>
#include <boost/json/object.hpp>

namespace preference_keys {

// Keys whose whole value is a secret, in the order they are read from the keyring.
const QStringList& secretKeys();
// Keys whose entries carry secret fields; their secrets are one keyring item per key.
const QStringList& secretMapKeys();
bool isSecret(const QString& key);
bool isSecretMap(const QString& key);

// The keys of `values` that hold a value of another type than the program reads under them.
QStringList mistyped(const boost::json::object& values);

// What the user calls the secret under `key`, for notices.
QString describeSecret(const QString& key);

// The removals of secrets the keyring refused, to be done before anything is read from it.
inline constexpr const char* kRemovalMarkers = "pending_secret_removals";
// Set when a full look at start found nothing of this program's in the keyring; taken out of
// the file before anything is written there. While it stands, start-up need not ask the keyring.
inline constexpr const char* kKeyringHoldsNothing = "keyring_holds_nothing";

}  // namespace preference_keys
