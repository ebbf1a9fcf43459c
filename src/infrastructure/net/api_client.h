#pragma once
// The configured HTTP client every request goes through: the account API as base URL, JSON
// headers, 60-second connect and idle time-outs, the body-size limit and the hook that puts
// the signed-in user's auth token into request bodies for the marketplace's own services.

#include "infrastructure/net/endpoints.h"
#include "infrastructure/net/http_client.h"
#include "infrastructure/market/market_gateway.h"

#include <functional>
#include <memory>
#include <optional>

class PreferencesStore;

class ApiClient {
 public:
  using TokenSource = std::function<std::optional<QString>()>;

  // The token is read from the store for every request, so a sign-in or sign-out counts at once;
  // only a token obtained from this marketplace's address is sent.
  // The API key and the HiveOS token the gateway adds are read from the store the same way.
  explicit ApiClient(PreferencesStore& store, Endpoints endpoints = Endpoints::current());
  ApiClient(TokenSource tokenSource, Endpoints endpoints, MarketGateway::Credentials credentials = {});

  const HttpHeaders& headers() const { return headers_; }
  std::shared_ptr<HttpClient> client() const { return client_; }
  // Every remote call of the program goes through it; repositories are given this instance.
  std::shared_ptr<MarketGateway> gateway() const { return gateway_; }

  // True when a request to `url` is addressed to the marketplace's own services.
  bool isMarketplaceUrl(const QString& url) const;

  // Extra trusted certificate authorities, the time-outs and the largest reply body for every
  // ApiClient built later (a local marketplace with its own certificate; tests).
  static void setDefaultTrustedCertificates(const QList<QSslCertificate>& certificates);
  static void setDefaultConnectTimeout(std::chrono::milliseconds timeout);
  static void setDefaultIdleTimeout(std::chrono::milliseconds timeout);
  static void setDefaultMaxBodyBytes(qint64 bytes);
  // What a client built now gets: the settings above over HttpClient's own defaults.
  static HttpClient::Options defaultOptions();

 private:
  static bool isMarketplaceUrl(const Endpoints& endpoints, const QString& url);
  static void addToken(const TokenSource& tokenSource, const Endpoints& endpoints, HttpRequest& request);

  TokenSource tokenSource_;
  Endpoints endpoints_;
  HttpHeaders headers_;
  std::shared_ptr<HttpClient> client_;
  std::shared_ptr<MarketGateway> gateway_;
};
