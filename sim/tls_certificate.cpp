/*
 * Makes a private certificate authority and a server certificate signed by it, stores them as PEM
 * files and loads them into a TLS server context. Each certificate is built in a fixed order:
 * newCert() fills in the names, key and dates, addExtension() adds the extensions, and the
 * signature comes last because it covers everything before it. The authority must be complete
 * before the server certificate, which takes its issuer name and key identifier from it. Failures
 * are thrown as std::runtime_error, with OpenSSL's reason or the system's.
 */
#include "tls_certificate.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>

namespace sim {

namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const std::string& what) {
  char text[256] = {0};
  // Takes the oldest entry of this thread's OpenSSL error queue, usually the nearest to the cause.
  ERR_error_string_n(ERR_get_error(), text, sizeof text);
  throw std::runtime_error("TLS certificate: " + what + " (" + text + ")");
}

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;

KeyPtr newKey() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (!key) fail("cannot make a key");
  return KeyPtr(key, EVP_PKEY_free);
}

void addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // Values such as "hash" and "keyid:always" are worked out from the certificates in this context,
  // so the subject's public key must be set already, and so must the issuer's key identifier.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (!ext) fail("cannot add extension " + value);
  X509_add_ext(cert, ext, -1);
  // X509_add_ext stored a copy, so this one is still ours to free.
  X509_EXTENSION_free(ext);
}

// Returns an unsigned certificate. A null issuer makes it self-issued: its own subject name is
// used as the issuer name.
CertPtr newCert(EVP_PKEY* key, const std::string& commonName, X509* issuer, EVP_PKEY* issuerKey) {
  CertPtr cert(X509_new(), X509_free);
  // Versions count from zero: 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  // Clears the top bit so the serial, a signed ASN.1 integer, fits 16 bytes without a leading zero
  // byte: a first byte of 0xC3 becomes 0x43.
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  // Valid from a day ago, so a client whose clock runs somewhat behind still accepts it.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -86400);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 825L * 86400);
  X509_set_pubkey(cert.get(), key);
  // This points into the certificate, so the entries added below change it directly.
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("brimvale demo market"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
  X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
  return cert;
}

// Each file appears whole under its name and with its mode from the moment it exists: the text
// goes to a temporary file of an unguessable name that only this call can have made (mkstemp
// opens it exclusively, mode 0600), which then takes the file's name. A fixed temporary name
// could be planted beforehand (a link to another file, or a file someone else can read).
void writeFile(const std::string& path, mode_t mode, const std::function<bool(FILE*)>& write) {
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("TLS certificate: cannot write beside " + path + ": " + std::strerror(errno));
  // Reads errno before unlink can change it, and returns the error instead of throwing so that the
  // caller can still close the descriptor.
  const auto systemError = [&](const std::string& what) {
    const std::string reason = std::strerror(errno);
    ::unlink(temp.c_str());
    return std::runtime_error("TLS certificate: " + what + ": " + reason);
  };
  // The mode is set on the open descriptor, which the umask does not affect, before the file gets
  // its final name.
  FILE* f = ::fchmod(fd, mode) == 0 ? ::fdopen(fd, "w") : nullptr;
  if (!f) {
    const auto error = systemError("cannot write " + path);
    ::close(fd);
    throw error;
  }
  const bool written = write(f);
  const bool flushed = std::fflush(f) == 0 && ::fsync(::fileno(f)) == 0;
  // fclose stands first so that the || cannot skip it; it also closes the descriptor that fdopen
  // took over.
  if (std::fclose(f) != 0 || !flushed) throw systemError("cannot write " + path);
  // Here the system calls succeeded but the PEM writer did not, so the reason comes from OpenSSL's
  // queue and not from errno.
  if (!written) {
    ::unlink(temp.c_str());
    fail("cannot write " + path);
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) throw systemError("cannot rename " + temp + " to " + path);
}

bool isIpAddress(const std::string& host) {
  unsigned char buf[16];
  return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

}  // namespace

// Reuse is all or nothing. If one file is missing, all three are made again, because a new
// authority has a new key and could not vouch for an old server certificate.
TlsCertificate::Files TlsCertificate::ensure(const std::string& dir, const std::string& host) {
  fs::create_directories(dir);
  Files files{(fs::path(dir) / "demo-market-ca.pem").string(), (fs::path(dir) / "demo-market-server.pem").string(),
              (fs::path(dir) / "demo-market-server-key.pem").string()};
  if (fs::exists(files.caCert) && fs::exists(files.serverCert) && fs::exists(files.serverKey)) return files;

  KeyPtr caKey = newKey();
  CertPtr ca = newCert(caKey.get(), "brimvale demo market CA", nullptr, nullptr);
  // A path length of 0 lets this authority sign server certificates but no further authorities.
  addExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
  addExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  addExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
  if (!X509_sign(ca.get(), caKey.get(), EVP_sha256())) fail("cannot sign the authority");

  KeyPtr serverKey = newKey();
  CertPtr server = newCert(serverKey.get(), "localhost", ca.get(), caKey.get());
  std::string names = "DNS:localhost,IP:127.0.0.1,IP:::1";
  // Adds the listen host unless it is already listed, empty or the wildcard, which is no address a
  // client connects to. A host "mybox" appends ",DNS:mybox".
  if (host != "localhost" && host != "127.0.0.1" && host != "::1" && !host.empty() && host != "0.0.0.0")
    names += (isIpAddress(host) ? ",IP:" : ",DNS:") + host;
  addExtension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
  addExtension(server.get(), ca.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment");
  addExtension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth");
  addExtension(server.get(), ca.get(), NID_subject_alt_name, names);
  addExtension(server.get(), ca.get(), NID_authority_key_identifier, "keyid:always");
  if (!X509_sign(server.get(), caKey.get(), EVP_sha256())) fail("cannot sign the server certificate");

  // The key is the server's alone; the certificates are public.
  writeFile(files.serverKey, 0600, [&](FILE* f) {
    return PEM_write_PrivateKey(f, serverKey.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
  });
  // The server's own certificate must come first: the chain loader in serverContext() takes the
  // first as the leaf and the rest as its chain.
  writeFile(files.serverCert, 0644, [&](FILE* f) { return PEM_write_X509(f, server.get()) == 1 && PEM_write_X509(f, ca.get()) == 1; });
  writeFile(files.caCert, 0644, [&](FILE* f) { return PEM_write_X509(f, ca.get()) == 1; });
  return files;
}

SSL_CTX* TlsCertificate::serverContext(const Files& files) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (!ctx) fail("cannot make a TLS context");
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  if (SSL_CTX_use_certificate_chain_file(ctx, files.serverCert.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx, files.serverKey.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_check_private_key(ctx) != 1) {
    // fail() throws and the context is a raw pointer, so it is freed first.
    SSL_CTX_free(ctx);
    fail("cannot load " + files.serverCert);
  }
  return ctx;
}

}  // namespace sim
