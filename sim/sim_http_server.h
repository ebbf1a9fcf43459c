#pragma once
// cpp-httplib's server with its own connection loop: requests are read through ConnectionStream
// (which also reads the bodies of GET requests), optionally over TLS, and the connection being
// served can be dropped on purpose by the fault script.

#include <httplib.h>
#include <openssl/ssl.h>

namespace sim {

class SimHttpServer : public httplib::Server {
 public:
  // tls: the context of an https server (not owned), or nullptr for plain http.
  explicit SimHttpServer(SSL_CTX* tls, int threads);

  // Closes the connection whose request the calling thread is handling, without a reply.
  static void dropCurrentConnection();

 private:
  bool process_and_close_socket(socket_t sock) override;

  SSL_CTX* tls_;
};

}  // namespace sim
