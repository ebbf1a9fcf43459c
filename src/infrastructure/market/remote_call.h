#pragma once
// One remote call as the program describes it once: which API, method, path, body and query,
// whether it changes state at the far end, the failure text's prefix, and how its reply is read.
// The catalogues beside this file (market_web_calls, lending_calls, market_v1_calls,
// account_calls, hive_calls) hold every call; MarketGateway runs them.

#include "infrastructure/net/http_types.h"

#include <QString>
#include <boost/json/value.hpp>
#include <functional>

enum class RemoteApi {
  MarketWeb,  // the marketplace web API (the sign-in token in the body)
  MarketV1,   // the marketplace v1 API (the API key in the "auth" header)
  Account,    // the account API (sign-in)
  Hive,       // HiveOS (the bearer token)
  Absolute,   // an address the marketplace gave (the spot auction's snapshot)
};

struct RemoteCall {
  RemoteApi api = RemoteApi::MarketWeb;
  QByteArray method = "POST";
  QString path;  // under the API's base; the whole address for RemoteApi::Absolute
  HttpBody body;
  HttpQuery query;
  // Sent exactly once; a failure after it may have arrived is an unknown outcome.
  bool changesState = false;
  // False for big replies read off the user-interface thread from their bytes.
  bool decodeJson = true;
  // What a failure's message starts with ("Failed to fetch orders: ").
  QString failure;
};

// A call of `api` at `path` whose failures start with `failure`; a POST without a body until the
// catalogue says otherwise.
inline RemoteCall describeCall(RemoteApi api, QString path, QString failure) {
  RemoteCall call;
  call.api = api;
  call.path = std::move(path);
  call.failure = std::move(failure);
  return call;
}

// A call and the reader of its reply. The reader throws for a reply it cannot read; a readable
// refusal is a value, not an exception.
template <typename T>
struct Call {
  RemoteCall request;
  std::function<T(const HttpResponse&)> read;
};

namespace call_readers {
// The decoded JSON reply, for callers that read it themselves; throws when the reply is not JSON.
inline boost::json::value json(const HttpResponse& reply) { return reply.json(); }
// The reply's bytes, for big feeds read off the user-interface thread.
inline QByteArray bytes(const HttpResponse& reply) { return reply.rawBody; }
}  // namespace call_readers
