/*
 * Ties each stored secret to the scheme, host and port of its service. write() records the origin
 * beside the secret; read() and storedElsewhere() get it back through storedOrigin() and compare
 * it with the one the given endpoints lead to. The comparison is of plain strings, so it relies on
 * originOf() spelling equal addresses alike.
 */
#include "infrastructure/storage/credential_origins.h"

#include "infrastructure/storage/preferences_store.h"

#include <QUrl>

namespace credential_origins {

namespace {

QString serviceBase(const QString& key, const Endpoints& endpoints) {
  if (key == kMarketApiKey) return endpoints.marketApiBase;
  if (key == kHiveToken) return endpoints.hiveApiBase;
  // Any key but the two above lands here, the sign-in token included.
  return endpoints.marketWebBase;
}

}  // namespace

QString originOf(const QString& url) {
  const QUrl parsed(url);
  const QString scheme = parsed.scheme().toLower();
  if (scheme.isEmpty() || parsed.host().isEmpty()) return {};
  const int port = parsed.port(scheme == QLatin1String("https") ? 443 : 80);
  return scheme + QStringLiteral("://") + parsed.host().toLower() + QLatin1Char(':') + QString::number(port);
}

QString originKey(const QString& key) { return key + QStringLiteral("_origin"); }

QString serviceOrigin(const QString& key, const Endpoints& endpoints) { return originOf(serviceBase(key, endpoints)); }

std::optional<QString> storedOrigin(const PreferencesStore& store, const QString& key) {
  if (!store.contains(key)) return std::nullopt;
  if (const auto origin = store.getString(originKey(key))) return *origin;
  return serviceOrigin(key, Endpoints::production());
}

std::optional<QString> read(const PreferencesStore& store, const QString& key, const Endpoints& endpoints) {
  const auto origin = storedOrigin(store, key);
  if (!origin || *origin != serviceOrigin(key, endpoints)) return std::nullopt;
  return store.getString(key);
}

bool storedElsewhere(const PreferencesStore& store, const QString& key, const Endpoints& endpoints) {
  const auto origin = storedOrigin(store, key);
  return origin && *origin != serviceOrigin(key, endpoints);
}

QCoro::Task<void> write(PreferencesStore& store, QString key, QString value, Endpoints endpoints) {
  co_await store.remove(originKey(key));
  co_await store.setString(key, value);
  co_await store.setString(originKey(key), serviceOrigin(key, endpoints));
}

QCoro::Task<void> remove(PreferencesStore& store, QString key) {
  // The secret goes first: an origin left alone is ignored, as storedOrigin() checks for the
  // secret before it, whereas a secret left alone would count as production's.
  co_await store.remove(key);
  co_await store.remove(originKey(key));
}

}  // namespace credential_origins
