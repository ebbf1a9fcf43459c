#include "infrastructure/net/http_client.h"

#include "infrastructure/net/once_transport.h"
#include "infrastructure/net/reply_buffer.h"
#include "infrastructure/core/work_in_flight.h"
#include "foundation/json_text.h"

#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QPointer>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <algorithm>
#include <boost/json.hpp>
#include <optional>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

namespace {

bool isAbsolute(const QString& url) {
  return url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
         url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

bool isJsonContentType(const QByteArray& type) {
  const QByteArray lower = type.toLower();
  return lower.contains("application/json") || lower.contains("+json");
}

HttpHeaders mergeHeaders(const HttpHeaders& defaults, const HttpHeaders& overrides) {
  HttpHeaders out;
  for (const auto& header : defaults) {
    bool replaced = false;
    for (const auto& o : overrides)
      if (o.first.compare(header.first, Qt::CaseInsensitive) == 0) replaced = true;
    if (!replaced) out << header;
  }
  out << overrides;
  return out;
}

TransportException::Kind classify(QNetworkReply::NetworkError error) {
  using K = TransportException::Kind;
  switch (error) {
    case QNetworkReply::TimeoutError: return K::ConnectionTimeout;
    case QNetworkReply::OperationCanceledError: return K::Cancelled;
    case QNetworkReply::SslHandshakeFailedError: return K::BadCertificate;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
      return K::ConnectionError;
    default: return K::Other;
  }
}

// Statuses outside 200 to 299 arrive as these errors; the reply itself came whole.
bool isStatusError(QNetworkReply::NetworkError error) {
  return (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError) ||
         (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError) ||
         error == QNetworkReply::ProtocolInvalidOperationError || error == QNetworkReply::ProxyAuthenticationRequiredError;
}

// A header value is written on one line as it is: a line break would start a header (or a
// request) of the caller's choosing, and other control characters have no place there either.
bool holdsControlCharacter(const QByteArray& value) {
  return std::any_of(value.begin(), value.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
}

QString sizeText(qint64 bytes) {
  constexpr qint64 mb = qint64(1) << 20;
  return bytes >= mb && bytes % mb == 0 ? QStringLiteral("%1 MB").arg(bytes / mb) : QStringLiteral("%1 bytes").arg(bytes);
}

}  // namespace

HttpClient::HttpClient(Options options) : options_(std::move(options)), manager_(std::make_shared<QNetworkAccessManager>()) {
  QNetworkProxyFactory::setUseSystemConfiguration(true);
  // A redirect is followed only to the same scheme, host and port: the body and the headers
  // (the auth token, the API key) are sent again to wherever it points.
  manager_->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
}

HttpClient::~HttpClient() = default;

void HttpClient::addTrustedCertificates(const QList<QSslCertificate>& certificates) {
  extraRoots_ << certificates;
  trustedPem_.clear();
}

QString HttpClient::resolve(const QString& url, const HttpQuery& query) const {
  QString full = url;
  if (!isAbsolute(url)) {
    QString base = options_.baseUrl;
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    full = base + (url.startsWith(QLatin1Char('/')) || url.isEmpty() ? QString() : QStringLiteral("/")) + url;
  }
  if (query.isEmpty()) return full;
  QUrl qurl(full);
  QUrlQuery q(qurl);
  for (const auto& [key, value] : query) q.addQueryItem(key, QString::fromLatin1(QUrl::toPercentEncoding(value)));
  qurl.setQuery(q);
  return qurl.toString(QUrl::FullyEncoded);
}

// Plain functions, not coroutines: the request is handed straight to send().
QCoro::Task<HttpResponse> HttpClient::get(QString url, HttpBody body, HttpHeaders headers, HttpQuery query) {
  return send(HttpRequest{"GET", std::move(url), std::move(body), std::move(headers), std::move(query)});
}

QCoro::Task<HttpResponse> HttpClient::post(QString url, HttpBody body, HttpHeaders headers, HttpQuery query) {
  return send(HttpRequest{"POST", std::move(url), std::move(body), std::move(headers), std::move(query)});
}


QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request) {
  using K = TransportException::Kind;
  const work_in_flight::Token inFlight;
  // Hooks judge the address that is actually contacted, so the base URL is applied first.
  request.url = resolve(request.url);
  for (const auto& hook : hooks_) hook(request);

  const QUrl url(resolve(request.url, request.query));
  if (!url.isValid() || url.scheme().isEmpty()) throw TransportException(K::Other, QStringLiteral("invalid URL"));
  const HttpHeaders headers = mergeHeaders(options_.headers, request.headers);
  for (const auto& [name, value] : headers) {
    // The value may be a key or a token: only the header's name goes into the message.
    if (holdsControlCharacter(value))
      throw TransportException(K::Other, QStringLiteral("the value of header \"%1\" holds a line break or another control character")
                                             .arg(QString::fromLatin1(name)));
  }

  QByteArray payload;
  // Methods that carry content always send a length, even an empty one, so the peer never
  // waits for a body that is not coming.
  bool hasPayload = request.method != "GET" && request.method != "HEAD";
  if (const auto* value = std::get_if<boost::json::value>(&request.body)) {
    payload = QByteArray::fromStdString(json_text::write(*value));
    hasPayload = true;
  } else if (const auto* text = std::get_if<QString>(&request.body)) {
    payload = text->toUtf8();
    hasPayload = true;
  }

  RawReply raw;
  if (request.changesState) {
    once_transport::Request once;
    once.method = request.method;
    once.url = url.toEncoded();
    once.headers = headers;
    once.payload = std::move(payload);
    once.hasPayload = hasPayload;
    if (url.scheme() == QLatin1String("https") && !extraRoots_.isEmpty()) once.caCertificatesPem = trustedPem();
    once.connectTimeout = options_.connectTimeout;
    once.idleTimeout = options_.idleTimeout;
    once.maxBodyBytes = options_.maxBodyBytes;
    once_transport::Reply reply = co_await once_transport::perform(std::move(once));
    raw = RawReply{reply.status, std::move(reply.headers), std::move(reply.body)};
    // Sent once, so never followed: the peer answered with a redirect instead of acting.
    if (raw.status >= 300 && raw.status <= 399 && !raw.header("location").isEmpty()) {
      throw TransportException(K::Other, QStringLiteral("the server sent the request on to another scheme, host or port; "
                                                        "such redirects are not followed"));
    }
  } else {
    QNetworkRequest netRequest(url);
    for (const auto& [name, value] : headers) netRequest.setRawHeader(name, value);
    if (url.scheme() == QLatin1String("https") && !extraRoots_.isEmpty()) {
      auto ssl = QSslConfiguration::defaultConfiguration();
      ssl.addCaCertificates(extraRoots_);
      netRequest.setSslConfiguration(ssl);
    }
    raw = co_await receive(std::move(netRequest), request.method, std::move(payload), hasPayload);
  }
  co_return finish(request, std::move(raw));
}

QByteArray HttpClient::trustedPem() {
  if (trustedPem_.isEmpty()) {
    for (const QSslCertificate& certificate : QSslConfiguration::defaultConfiguration().caCertificates())
      trustedPem_ += certificate.toPem();
    for (const QSslCertificate& certificate : extraRoots_) trustedPem_ += certificate.toPem();
  }
  return trustedPem_;
}

QCoro::Task<HttpClient::RawReply> HttpClient::receive(QNetworkRequest netRequest, QByteArray method, QByteArray payload,
                                                      bool hasPayload) {
  using K = TransportException::Kind;
  // Copied: the client may be dropped while the request runs.
  const auto manager = manager_;
  const auto connectTimeout = options_.connectTimeout;
  const auto idleTimeout = options_.idleTimeout;
  const qint64 maxBodyBytes = options_.maxBodyBytes;
  QNetworkReply* raw = hasPayload ? manager->sendCustomRequest(netRequest, method, payload)
                                  : manager->sendCustomRequest(netRequest, method);
  std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(raw, [](QNetworkReply* r) { r->deleteLater(); });

  // Why this side ended the transfer, when it did.
  std::optional<TransportException> stopped;
  auto stop = [&stopped, raw](K kind, QString message) {
    if (!stopped) stopped.emplace(kind, std::move(message));
    raw->abort();
  };
  const QString tooLarge = QStringLiteral("the reply is larger than %1, the most this program takes").arg(sizeText(maxBodyBytes));
  // The body is taken as it arrives: one read of a reply of tens of megabytes at the end
  // would hold the user-interface thread for a noticeable moment.
  ReplyBuffer received(maxBodyBytes);
  // The connect time-out covers everything up to the moment the request has been sent; from
  // then on, the idle time-out covers every silence of the peer.
  QTimer connectTimer;
  connectTimer.setSingleShot(true);
  QTimer idleTimer;
  idleTimer.setSingleShot(true);
  idleTimer.setInterval(idleTimeout);
  // Declared last, so the connections below end first.
  QObject scope;

  QObject::connect(&connectTimer, &QTimer::timeout, &scope,
                   [&stop] { stop(K::ConnectionTimeout, QStringLiteral("connection timed out")); });
  QObject::connect(&idleTimer, &QTimer::timeout, &scope, [&stop, idleTimeout] {
    stop(K::ReceiveTimeout, QStringLiteral("nothing arrived for %1 s").arg(double(idleTimeout.count()) / 1000.0));
  });
  auto heard = [&connectTimer, &idleTimer] {
    connectTimer.stop();
    idleTimer.start();
  };
  QObject::connect(raw, &QNetworkReply::requestSent, &scope, heard);
  // A length past the limit ends the transfer before any of the body is taken.
  QObject::connect(raw, &QNetworkReply::metaDataChanged, &scope, [heard, &stop, &tooLarge, raw, maxBodyBytes] {
    heard();
    if (raw->header(QNetworkRequest::ContentLengthHeader).toLongLong() > maxBodyBytes) stop(K::Other, tooLarge);
  });
  QObject::connect(raw, &QNetworkReply::readyRead, &scope, [heard, &stop, &tooLarge, &received, raw] {
    heard();
    if (!received.readFrom(raw)) stop(K::Other, tooLarge);
  });
  connectTimer.start(connectTimeout);

  if (!raw->isFinished()) co_await qCoro(raw, &QNetworkReply::finished);
  connectTimer.stop();
  idleTimer.stop();
  if (stopped) throw *stopped;

  const auto error = raw->error();
  if (error == QNetworkReply::InsecureRedirectError) {
    throw TransportException(K::Other, QStringLiteral("the server sent the request on to another scheme, host or port; "
                                                      "such redirects are not followed"));
  }
  const QVariant statusAttr = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  const int status = statusAttr.isValid() ? statusAttr.toInt() : 0;
  if (status == 0) throw TransportException(error == QNetworkReply::NoError ? K::Other : classify(error), raw->errorString());
  const bool accepted = status >= 200 && status <= 299;
  // A reply that broke off is a failure, never a short success.
  if (error != QNetworkReply::NoError && (accepted || !isStatusError(error)))
    throw TransportException(classify(error), raw->errorString());

  // What still waits is taken in pieces too, with a turn of the event loop between them.
  for (;;) {
    if (!received.readFrom(raw)) throw TransportException(K::Other, tooLarge);
    if (raw->bytesAvailable() <= 0) break;
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
  }

  // A connection that closes before the announced length is through still ends the reply
  // without an error: the length is checked here. (A compressed body is longer once decoded
  // than the length, which counts the bytes on the wire.)
  const QVariant announced = raw->header(QNetworkRequest::ContentLengthHeader);
  const QByteArray encoding = raw->rawHeader("content-encoding").trimmed().toLower();
  const bool mayHaveBody = method != "HEAD" && status != 204 && status != 304;
  if (announced.isValid() && mayHaveBody && (encoding.isEmpty() || encoding == "identity") &&
      received.size() != announced.toLongLong()) {
    throw TransportException(K::ConnectionError, QStringLiteral("the connection broke off after %1 of %2 bytes of the reply")
                                                     .arg(received.size())
                                                     .arg(announced.toLongLong()));
  }
  RawReply out;
  out.status = status;
  for (const auto& pair : raw->rawHeaderPairs()) out.headers << pair;
  out.body = received.take();
  co_return out;
}

QByteArray HttpClient::RawReply::header(const QByteArray& name) const {
  for (const auto& [key, value] : headers)
    if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
  return {};
}

HttpResponse HttpClient::finish(const HttpRequest& request, RawReply raw) {
  using K = TransportException::Kind;
  const bool accepted = raw.status >= 200 && raw.status <= 299;
  HttpResponse response;
  response.status = raw.status;
  response.headers = std::move(raw.headers);
  response.rawBody = std::move(raw.body);
  if (!response.rawBody.isEmpty() && (request.decodeJson || !accepted)) {
    if (isJsonContentType(response.header("content-type"))) {
      boost::system::error_code ec;
      // Big replies are parsed into their own arena, freed with the reply.
      auto value = boost::json::parse(
          std::string_view(response.rawBody.constData(), static_cast<size_t>(response.rawBody.size())), ec,
          boost::json::make_shared_resource<boost::json::monotonic_resource>());
      if (!ec) {
        response.data = std::move(value);
      } else if (accepted) {
        TransportException unreadable(K::Other, QStringLiteral("the reply is not valid JSON"));
        // The peer said it acted, but not what it did.
        if (request.changesState) unreadable.markOutcomeUnknown();
        throw unreadable;
      } else {
        response.data = QString::fromUtf8(response.rawBody);
      }
    } else {
      response.data = QString::fromUtf8(response.rawBody);
    }
  }
  if (!accepted) {
    throw TransportException(K::BadResponse, QStringLiteral("the server answered with status %1").arg(raw.status),
                             std::move(response));
  }
  return response;
}
