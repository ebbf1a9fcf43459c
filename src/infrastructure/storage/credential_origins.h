#pragma once
// The secrets that identify the renter (the sign-in token, the marketplace API key, the HiveOS
// token) belong to the address of the service they were obtained or entered for: its scheme,
// host and port, kept beside each as "<key>_origin". They are read only for that origin, so a
// configuration started against another address has no credentials there and sends none.
//
// A secret stored before origins were kept belongs to the production service.

#include "infrastructure/net/endpoints.h"

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class PreferencesStore;

namespace credential_origins {

inline const QString kSignInToken = QStringLiteral("auth_token");
inline const QString kMarketApiKey = QStringLiteral("userAuthKey");
inline const QString kHiveToken = QStringLiteral("hiveKey");

// "scheme://host:port", lower-cased, the port always written; empty for an address without a
// scheme or host.
QString originOf(const QString& url);
// The preference key that keeps a secret's origin.
QString originKey(const QString& key);
// The origin the secret under `key` goes to with `endpoints`.
QString serviceOrigin(const QString& key, const Endpoints& endpoints);

// The origin the stored secret belongs to; nothing when none is stored.
std::optional<QString> storedOrigin(const PreferencesStore& store, const QString& key);
// The stored secret when it belongs to this run's origin of its service.
std::optional<QString> read(const PreferencesStore& store, const QString& key, const Endpoints& endpoints = Endpoints::current());
// True when a secret is stored under `key` for another origin than this run's.
bool storedElsewhere(const PreferencesStore& store, const QString& key, const Endpoints& endpoints = Endpoints::current());

// Stores the secret for this run's origin of its service. The old origin goes first, so a
// failure halfway never leaves the new secret bound to the old address. Throws what the store
// throws.
QCoro::Task<void> write(PreferencesStore& store, QString key, QString value, Endpoints endpoints = Endpoints::current());
QCoro::Task<void> remove(PreferencesStore& store, QString key);

}  // namespace credential_origins
