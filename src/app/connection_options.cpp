/*
 * Settles the connection settings from the command line first and the environment second.
 * marketUrlProblem() checks the marketplace address and words the complaint; apply() fills the
 * startup options without checking that address, so the check belongs before it. Both return a
 * message on failure and nullopt when all is well.
 */
#include "app/connection_options.h"

#include "infrastructure/net/api_client.h"

#include <QFile>
#include <QStandardPaths>
#include <QUrl>

namespace {

QString fromOptionOrEnv(const QCommandLineParser& parser, const QCommandLineOption& option, const char* env) {
  // An option that is set wins even when its value is empty, hiding the environment variable.
  if (parser.isSet(option)) return parser.value(option);
  return qEnvironmentVariable(env);
}

// Only an absolute http(s) address with a host can be a marketplace; anything else would fail
// later as an unexplained "some thing went wrong".
bool isMarketplaceAddress(const QString& text) {
  const QUrl url(text, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  // "localhost:8080" is refused, because "localhost" is parsed as its scheme.
  return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty() &&
         !url.hasQuery() && !url.hasFragment() && url.userInfo().isEmpty();
}

}  // namespace

std::optional<QString> ConnectionOptions::marketUrlProblem(const QCommandLineParser& parser, const QString& program) const {
  // An empty option counts as given and is reported, while an empty environment variable counts as
  // absent.
  const bool given = parser.isSet(marketUrl) || !qEnvironmentVariableIsEmpty("BRIMVALE_MARKET_URL");
  const QString market = fromOptionOrEnv(parser, marketUrl, "BRIMVALE_MARKET_URL");
  if (!given || isMarketplaceAddress(market)) return std::nullopt;
  const QString from = parser.isSet(marketUrl) ? QStringLiteral("--market-url") : QStringLiteral("BRIMVALE_MARKET_URL");
  return QStringLiteral("%1: %2 must be an absolute http:// or https:// address with a host, such as "
                        "http://127.0.0.1:8080 (got \"%3\")")
      .arg(program, from, market);
}

std::optional<QString> ConnectionOptions::apply(const QCommandLineParser& parser, StartupOptions& options,
                                                const QString& program) const {
  const QString defaultConfigDir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
  options.configDir = fromOptionOrEnv(parser, configDir, "BRIMVALE_CONFIG_DIR");
  // The directory must be final before the next line, which derives the keychain service from it.
  if (options.configDir.isEmpty()) options.configDir = defaultConfigDir;
  options.keychainService = keychainServiceFor(options.configDir, defaultConfigDir);
  const QString market = fromOptionOrEnv(parser, marketUrl, "BRIMVALE_MARKET_URL");
  // With no address given, the endpoints already in the options stay.
  if (!market.isEmpty()) options.endpoints = Endpoints::forMarketUrl(market);
  if (parser.isSet(caCert)) {
    QFile file(parser.value(caCert));
    const auto certificates = file.open(QIODevice::ReadOnly) ? QSslCertificate::fromData(file.readAll()) : QList<QSslCertificate>{};
    // A file that cannot be opened and one that holds no certificate both end here. The options
    // set above keep their new values.
    if (certificates.isEmpty()) return QStringLiteral("%1: no certificate could be read from %2").arg(program, parser.value(caCert));
    ApiClient::setDefaultTrustedCertificates(certificates);
  }
  return std::nullopt;
}
