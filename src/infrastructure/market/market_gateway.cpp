#include "infrastructure/market/market_gateway.h"

#include "infrastructure/storage/credential_origins.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcGateway, "brimvale.gateway")

MarketGateway::MarketGateway(std::shared_ptr<HttpClient> transport, Endpoints endpoints, Credentials credentials)
    : transport_(std::move(transport)), endpoints_(std::move(endpoints)), credentials_(std::move(credentials)) {}

QString MarketGateway::address(const RemoteCall& call) const {
  // The bases in use by this process (set once at start; tests move them).
  const Endpoints& at = Endpoints::current();
  switch (call.api) {
    case RemoteApi::MarketWeb: return at.marketWebBase + call.path;
    case RemoteApi::MarketV1: return at.marketApiBase + call.path;
    case RemoteApi::Account: return at.accountApiBase + call.path;
    case RemoteApi::Hive: return at.hiveApiBase + call.path;
    case RemoteApi::Absolute: break;
  }
  return call.path;
}

namespace {

// A key goes only to the address of the service it is kept for: the gateway's own bases, for
// which its credential sources are read.
bool sameService(const QString& address, const QString& base) {
  return credential_origins::originOf(address) == credential_origins::originOf(base);
}

}  // namespace

QCoro::Task<HttpResponse> MarketGateway::send(RemoteCall call) {
  HttpRequest request;
  request.method = call.method;
  request.url = address(call);
  request.body = std::move(call.body);
  request.query = std::move(call.query);
  request.decodeJson = call.decodeJson;
  request.changesState = call.changesState;
  if (call.api == RemoteApi::MarketV1) {
    const bool here = sameService(request.url, endpoints_.marketApiBase);
    const auto key = credentials_.marketApiKey && here ? credentials_.marketApiKey() : std::nullopt;
    // Sent even when empty: the marketplace then answers as to a request without a key (Qt
    // drops a header whose value is null).
    QByteArray value = key.value_or(QString()).toUtf8();
    if (value.isNull()) value = QByteArray("");
    request.headers.append({QByteArrayLiteral("auth"), value});
  } else if (call.api == RemoteApi::Hive) {
    const bool here = sameService(request.url, endpoints_.hiveApiBase);
    const auto token = credentials_.hiveToken && here ? credentials_.hiveToken() : std::nullopt;
    request.headers.append({QByteArrayLiteral("Authorization"), (QStringLiteral("Bearer ") + token.value_or(QString())).toUtf8()});
  }
  // Taken before the wait: the gateway may be dropped while the call runs.
  std::shared_ptr<HttpClient> transport = transport_;
  HttpResponse reply = co_await transport->send(std::move(request));
  co_return reply;
}

void MarketGateway::lostAnswer(const OutcomeUnknown& e) {
  qCWarning(lcGateway).noquote() << "the answer was lost after the request may have arrived:" << e.message();
}
