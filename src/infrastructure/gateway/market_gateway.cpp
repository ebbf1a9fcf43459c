#include "infrastructure/gateway/market_gateway.h"

MarketGateway::MarketGateway(std::shared_ptr<HttpClient> transport, Endpoints endpoints, Credentials credentials)
    : transport_(std::move(transport)), endpoints_(std::move(endpoints)), credentials_(std::move(credentials)) {}

QString MarketGateway::address(const RemoteCall& call) const {
  switch (call.api) {
    case RemoteApi::MarketWeb: return endpoints_.marketWebBase + call.path;
    case RemoteApi::MarketV1: return endpoints_.marketApiBase + call.path;
    case RemoteApi::Account: return endpoints_.accountApiBase + call.path;
    case RemoteApi::Hive: return endpoints_.hiveApiBase + call.path;
    case RemoteApi::Absolute: break;
  }
  return call.path;
}

QCoro::Task<HttpResponse> MarketGateway::send(RemoteCall call) {
  HttpRequest request;
  request.method = call.method;
  request.url = address(call);
  request.body = std::move(call.body);
  request.query = std::move(call.query);
  request.decodeJson = call.decodeJson;
  request.changesState = call.changesState;
  if (call.api == RemoteApi::MarketV1) {
    const auto key = credentials_.marketApiKey ? credentials_.marketApiKey() : std::nullopt;
    // Sent even when empty: the marketplace then answers as to a request without a key (Qt
    // drops a header whose value is null).
    QByteArray value = key.value_or(QString()).toUtf8();
    if (value.isNull()) value = QByteArray("");
    request.headers.append({QByteArrayLiteral("auth"), value});
  } else if (call.api == RemoteApi::Hive) {
    const auto token = credentials_.hiveToken ? credentials_.hiveToken() : std::nullopt;
    request.headers.append({QByteArrayLiteral("Authorization"), (QStringLiteral("Bearer ") + token.value_or(QString())).toUtf8()});
  }
  // Taken before the wait: the gateway may be dropped while the call runs.
  std::shared_ptr<HttpClient> transport = transport_;
  HttpResponse reply = co_await transport->send(std::move(request));
  co_return reply;
}
