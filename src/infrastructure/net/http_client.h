#pragma once
// The program's one HTTP client: QNetworkAccessManager behind a small typed interface.
// Base URL for relative paths, default headers, request hooks, JSON reply decoding,
// 2xx-only acceptance and typed transport failures. TLS verification always stays on.
// A reply is held to what it announces and to a body-size limit, a silent peer is given up
// after an idle time-out, redirects are followed only within the same origin (the body and
// headers carry credentials), and header values must be single-line.

#include "infrastructure/net/http_types.h"

#include <QList>
#include <QSslCertificate>
#include <chrono>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

class QNetworkAccessManager;
class QNetworkRequest;

class HttpClient {
 public:
  struct Options {
    QString baseUrl;
    HttpHeaders headers;
    // Measured from the start of the request until it has been sent.
    std::chrono::milliseconds connectTimeout{60000};
    // The longest silence allowed once the request has been sent: before the headers, between
    // them and the body, and between two pieces of the body. A slow but steady reply goes on.
    std::chrono::milliseconds idleTimeout{60000};
    // A reply body past this size is cut off and the request fails; far above the largest
    // real reply (the servers feed, tens of megabytes).
    qint64 maxBodyBytes = qint64(512) << 20;
  };
  using RequestHook = std::function<void(HttpRequest&)>;

  explicit HttpClient(Options options);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  const Options& options() const { return options_; }
  void setConnectTimeout(std::chrono::milliseconds timeout) { options_.connectTimeout = timeout; }
  void setIdleTimeout(std::chrono::milliseconds timeout) { options_.idleTimeout = timeout; }
  void setMaxBodyBytes(qint64 bytes) { options_.maxBodyBytes = bytes; }
  // Hooks run in order before each request is sent and may change it; they see the absolute
  // URL, the base URL already applied, without the query.
  void addRequestHook(RequestHook hook) { hooks_.push_back(std::move(hook)); }
  // Extra roots to trust besides the system's (a local marketplace with its own certificate).
  void addTrustedCertificates(const QList<QSslCertificate>& certificates);

  QCoro::Task<HttpResponse> get(QString url, HttpBody body = {}, HttpHeaders headers = {}, HttpQuery query = {});
  QCoro::Task<HttpResponse> post(QString url, HttpBody body = {}, HttpHeaders headers = {}, HttpQuery query = {});
  // Throws TransportException for every failure. A request that changes state goes out exactly
  // once (see once_transport.h); its failures say whether the peer may have acted.
  QCoro::Task<HttpResponse> send(HttpRequest request);

  // The absolute URL a request goes to (base URL applied, query added).
  QString resolve(const QString& url, const HttpQuery& query = {}) const;

 private:
  // What either transport brought back: a whole reply with a status, before decoding.
  struct RawReply {
    int status = 0;
    HttpHeaders headers;
    QByteArray body;
    QByteArray header(const QByteArray& name) const;
  };
  QCoro::Task<RawReply> receive(QNetworkRequest request, QByteArray method, QByteArray payload, bool hasPayload);
  // Decodes the reply and turns a status outside 200 to 299 into a failure.
  static HttpResponse finish(const HttpRequest& request, RawReply raw);
  // The system's certificate authorities and the extra ones, for the once-only transport.
  QByteArray trustedPem();

  Options options_;
  QByteArray trustedPem_;
  std::vector<RequestHook> hooks_;
  QList<QSslCertificate> extraRoots_;
  // Shared with requests in flight, so a client dropped mid-request (a page that closed)
  // leaves its replies alive until they finish.
  std::shared_ptr<QNetworkAccessManager> manager_;
};
