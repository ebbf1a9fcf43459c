/*
 * Keeps one process-wide set of base addresses, which starts as the production set on first use.
 * setCurrent() overwrites that set in place, so a reference from current() shows the new values
 * while a copy taken earlier keeps the old ones.
 */
#include "infrastructure/net/endpoints.h"

namespace {

Endpoints& active() {
  static Endpoints endpoints = Endpoints::production();
  return endpoints;
}

}  // namespace

Endpoints Endpoints::production() {
  return Endpoints{
      QStringLiteral("https://ormix.market"),
      QStringLiteral("https://account.ormix.market/api/v1"),
      QStringLiteral("https://api.ormix.market/v1"),
      QStringLiteral("https://api2.hiveos.farm/api/v2"),
      QStringLiteral("https://the.hiveos.farm"),
      QStringLiteral("https://id.hiveos.farm"),
  };
}

Endpoints Endpoints::forMarketUrl(const QString& url) {
  // Trailing slashes go first, because each path below brings its own: "host//" becomes "host",
  // then "host/api/v1".
  QString base = url;
  while (base.endsWith(QLatin1Char('/'))) base.chop(1);
  return Endpoints{
      base,
      base + QStringLiteral("/api/v1"),
      base + QStringLiteral("/v1"),
      base + QStringLiteral("/hive/api/v2"),
      base + QStringLiteral("/hive-console"),
      base + QStringLiteral("/hive-id"),
  };
}

const Endpoints& Endpoints::current() { return active(); }
void Endpoints::setCurrent(const Endpoints& endpoints) { active() = endpoints; }
