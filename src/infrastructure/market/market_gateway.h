#pragma once
// The one way out to the remote services: runs the calls of the catalogues over the program's
// HTTP client. It owns the transport, the credentials each API takes (each sent only to the origin
// it was entered or obtained for), the failure texts, and the rule for calls that change state:
// sent once, and a failure after they may have arrived is OutcomeUnknown, never a refusal.

#include "domain/entities/app_exception.h"
#include "domain/entities/outcome_unknown.h"
#include "infrastructure/net/endpoints.h"
#include "infrastructure/net/http_client.h"
#include "infrastructure/market/remote_call.h"
#include "infrastructure/services/error_text.h"

#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class MarketGateway {
 public:
  using CredentialSource = std::function<std::optional<QString>()>;
  // The API key of the v1 API and the HiveOS token, each read for every call and present only
  // while bound to this run's address of its service. (The sign-in token goes into web bodies
  // through the HTTP client's own hook.)
  struct Credentials {
    CredentialSource marketApiKey;
    CredentialSource hiveToken;
  };

  // `endpoints`: the addresses the credentials are read for; a call addressed elsewhere (the
  // process's bases moved) carries none.
  MarketGateway(std::shared_ptr<HttpClient> transport, Endpoints endpoints, Credentials credentials);

  const Endpoints& endpoints() const { return endpoints_; }
  std::shared_ptr<HttpClient> transport() const { return transport_; }
  // The absolute address of a call.
  QString address(const RemoteCall& call) const;

  // Sends the call as described, credentials added; throws what the transport throws.
  QCoro::Task<HttpResponse> send(RemoteCall call);

  // Sends the call and reads its reply. Throws AppException(prefix + cause) for a failure, and
  // OutcomeUnknown for a call that changes state when it may have acted (lost after sending, or
  // a 2xx reply that cannot be read).
  // The same, with an answer lost after the call may have arrived told apart: nothing then (the
  // failure goes to the log), for the caller to read the state again.
  template <typename T>
  QCoro::Task<std::optional<T>> runUnlessLost(Call<T> call) {
    try {
      T value = co_await run(std::move(call));
      co_return value;
    } catch (const OutcomeUnknown& e) {
      lostAnswer(e);
    }
    co_return std::nullopt;
  }

  template <typename T>
  QCoro::Task<T> run(Call<T> call) {
    std::exception_ptr error;
    bool unknown = false;
    const bool changesState = call.request.changesState;
    const QString failure = call.request.failure;
    try {
      RemoteCall request = call.request;
      const HttpResponse reply = co_await send(std::move(request));
      try {
        T value = call.read(reply);
        co_return value;
      } catch (...) {
        // The peer said it acted but not in words this program can read.
        unknown = changesState;
        error = std::current_exception();
      }
    } catch (const TransportException& e) {
      unknown = e.outcomeUnknown();
      error = std::current_exception();
    } catch (...) {
      error = std::current_exception();
    }
    if (unknown) throw OutcomeUnknown(failure + errorText(error), error);
    throw AppException(failure + errorText(error), error);
  }

 private:
  static void lostAnswer(const OutcomeUnknown& e);

  std::shared_ptr<HttpClient> transport_;
  Endpoints endpoints_;
  Credentials credentials_;
};
