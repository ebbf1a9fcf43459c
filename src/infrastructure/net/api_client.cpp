#include "infrastructure/net/api_client.h"

#include "foundation/json_text.h"
#include "infrastructure/storage/credential_origins.h"
#include "infrastructure/storage/preferences_store.h"

#include <QUrl>
#include <boost/json.hpp>

namespace {

QList<QSslCertificate>& defaultRoots() {
  static QList<QSslCertificate> roots;
  return roots;
}

// Base URL and headers stay empty here; each client fills in its own.
HttpClient::Options& defaults() {
  static HttpClient::Options options;
  return options;
}

// Same scheme, host and port: the port is part of the origin, so a different service on the
// same host never receives the token.
bool sameOrigin(const QUrl& a, const QUrl& b) {
  return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
         a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
         a.port(a.scheme() == QLatin1String("https") ? 443 : 80) == b.port(b.scheme() == QLatin1String("https") ? 443 : 80);
}

}  // namespace

void ApiClient::setDefaultTrustedCertificates(const QList<QSslCertificate>& certificates) { defaultRoots() = certificates; }
void ApiClient::setDefaultConnectTimeout(std::chrono::milliseconds timeout) { defaults().connectTimeout = timeout; }
void ApiClient::setDefaultIdleTimeout(std::chrono::milliseconds timeout) { defaults().idleTimeout = timeout; }
void ApiClient::setDefaultMaxBodyBytes(qint64 bytes) { defaults().maxBodyBytes = bytes; }
HttpClient::Options ApiClient::defaultOptions() { return defaults(); }

ApiClient::ApiClient(PreferencesStore& store, Endpoints endpoints)
    : ApiClient([&store, endpoints] { return credential_origins::read(store, credential_origins::kSignInToken, endpoints); },
                endpoints,
                MarketGateway::Credentials{
                    [&store, endpoints] { return credential_origins::read(store, credential_origins::kMarketApiKey, endpoints); },
                    [&store, endpoints] { return credential_origins::read(store, credential_origins::kHiveToken, endpoints); }}) {}

ApiClient::ApiClient(TokenSource tokenSource, Endpoints endpoints, MarketGateway::Credentials credentials)
    : tokenSource_(std::move(tokenSource)), endpoints_(std::move(endpoints)) {
  headers_ = {{"content-type", "application/json"}, {"accept", "application/json"}};
  HttpClient::Options options = defaultOptions();
  options.baseUrl = endpoints_.accountApiBase;
  options.headers = headers_;
  client_ = std::make_shared<HttpClient>(std::move(options));
  client_->addTrustedCertificates(defaultRoots());
  // The hook owns copies of what it needs: repositories may keep the client longer than this wrapper.
  client_->addRequestHook([source = tokenSource_, endpoints = endpoints_](HttpRequest& request) {
    addToken(source, endpoints, request);
  });
  // Failed requests are passed on unchanged: there is no error hook beyond the exception itself.
  gateway_ = std::make_shared<MarketGateway>(client_, endpoints_, std::move(credentials));
}

bool ApiClient::isMarketplaceUrl(const QString& url) const { return isMarketplaceUrl(endpoints_, url); }

bool ApiClient::isMarketplaceUrl(const Endpoints& endpoints_, const QString& url) {
  const bool absolute = url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
                        url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
  if (!absolute) return true;
  // HiveOS may share a host with a local marketplace; it still never gets the token.
  if (url.startsWith(endpoints_.hiveApiBase + QLatin1Char('/')) || url == endpoints_.hiveApiBase) return false;
  const QUrl target(url);
  for (const QString& base : {endpoints_.marketWebBase, endpoints_.marketApiBase, endpoints_.accountApiBase})
    if (sameOrigin(target, QUrl(base))) return true;
  return false;
}

void ApiClient::addToken(const TokenSource& tokenSource, const Endpoints& endpoints, HttpRequest& request) {
  const auto token = tokenSource();
  if (!token) return;
  if (!isMarketplaceUrl(endpoints, request.url)) return;
  const auto jsonToken = boost::json::value(json_text::toJsonString(*token));
  if (std::holds_alternative<std::monostate>(request.body)) {
    boost::json::object body;
    body["token"] = jsonToken;
    request.body = boost::json::value(std::move(body));
    return;
  }
  auto* value = std::get_if<boost::json::value>(&request.body);
  if (!value || !value->is_object()) return;
  // The request holds its own copy of the caller's map; "token" keeps its place or goes last.
  (*value).get_object()["token"] = jsonToken;
}
