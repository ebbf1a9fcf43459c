#pragma once
// The transport of requests that change state at the marketplace (an order, a bid, a lease, a
// cancel, new workers): each goes out exactly once, whatever the connection does. Qt's HTTP layer
// sends a request again by itself when the connection closes before the reply, which would place
// a second order; libcurl on a connection of its own, never reused, never retries.
//
// A failure tells whether the request may have reached the peer (TransportException::
// outcomeUnknown): once the request was handed to the connection, a lost connection, a silence or
// a reply cut short leave the peer's action unknown.

#include "infrastructure/net/http_types.h"

#include <QByteArray>
#include <chrono>
#include <qcoro/qcorotask.h>

namespace once_transport {

struct Request {
  QByteArray method;
  QByteArray url;  // absolute and encoded
  HttpHeaders headers;
  QByteArray payload;
  bool hasPayload = false;
  // Certificate authorities to trust, PEM; empty: the system's.
  QByteArray caCertificatesPem;
  std::chrono::milliseconds connectTimeout{60000};
  std::chrono::milliseconds idleTimeout{60000};
  qint64 maxBodyBytes = qint64(512) << 20;
};

struct Reply {
  int status = 0;
  HttpHeaders headers;
  QByteArray body;
};

// Runs the request off the user-interface thread and resumes there. Throws TransportException.
QCoro::Task<Reply> perform(Request request);

}  // namespace once_transport
