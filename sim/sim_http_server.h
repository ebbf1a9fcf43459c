#pragma once
// cpp-httplib's server with its own connection loop: requests are read through ConnectionStream
// (which takes every request's body off the connection before it is answered), optionally over
// TLS, and the connection being served can be dropped, or its reply cut, by the fault script.

#include "connection_stream.h"

#include <httplib.h>
#include <openssl/ssl.h>

#include <atomic>

namespace sim {

class SimHttpServer : public httplib::Server {
 public:
  // tls: the context of an https server (not owned), or nullptr for plain http.
  explicit SimHttpServer(SSL_CTX* tls, int threads);

  // Closes the connection whose request the calling thread is handling, without a reply.
  static void dropCurrentConnection();
  static bool currentConnectionDropped();

  // TLS handshakes that did not complete (a client that does not trust the certificate, say).
  int failedHandshakes() const { return failedHandshakes_.load(); }
  // Cuts the reply to the request the calling thread is handling.
  static void cutCurrentReply(const ReplyCut& cut);

 private:
  bool process_and_close_socket(socket_t sock) override;

  SSL_CTX* tls_;
  std::atomic<int> failedHandshakes_{0};
};

}  // namespace sim
