#pragma once
// The certificate of the demo marketplace's https mode: a small certificate authority made at
// start and a server certificate it signed for localhost, 127.0.0.1, ::1 and the listen address.
// A client is told to trust the authority's file; it never needs to turn verification off.

#include <openssl/ssl.h>

#include <string>

namespace sim {

class TlsCertificate {
 public:
  struct Files {
    std::string caCert;      // the file a client trusts
    std::string serverCert;  // server certificate followed by the authority's
    std::string serverKey;
  };

  // Writes the three files into dir (made if missing), or reuses them when all three are there.
  // Throws std::runtime_error.
  static Files ensure(const std::string& dir, const std::string& host);

  // A server context over the files; the caller frees it with SSL_CTX_free. Throws std::runtime_error.
  static SSL_CTX* serverContext(const Files& files);
};

}  // namespace sim
