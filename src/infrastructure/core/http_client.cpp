/*
 * Sends HTTP requests and gives back either an HttpResponse or a thrown TransportException. The
 * get and post calls only pack their arguments; send resolves the address, merges headers, encodes
 * the body, awaits the reply on the same thread and decodes what came. The response itself is
 * returned only for a status from 200 to 299; other statuses travel inside the exception.
 */
#include "infrastructure/core/http_client.h"

#include "infrastructure/core/reply_buffer.h"
#include "infrastructure/core/work_in_flight.h"
#include "infrastructure/services/json_text.h"

#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QPointer>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <boost/json.hpp>
#include <limits>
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

// A default gives way to an override whose name differs only in case: default "Accept" is dropped
// when "accept" is passed. The overrides come last and are kept whole.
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

// HTTP refusals such as a 404 are also network errors to Qt; they land in the default branch, so
// send does not mistake them for a broken connection.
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

// Takes the rest without a size limit; send has already brought it down to one piece or less. The
// buffer is moved into the response, so `received` is spent afterwards.
HttpResponse readReply(QNetworkReply* reply, int status, ReplyBuffer& received) {
  HttpResponse response;
  response.status = status;
  for (const auto& pair : reply->rawHeaderPairs()) response.headers << pair;
  received.readFrom(reply, std::numeric_limits<qint64>::max());
  response.rawBody = received.take();
  return response;
}

}  // namespace

HttpClient::HttpClient(Options options) : options_(std::move(options)), manager_(std::make_shared<QNetworkAccessManager>()) {
  // This setting holds for the whole process, not just for this manager.
  QNetworkProxyFactory::setUseSystemConfiguration(true);
  // Keep redirects within the same scheme; never downgrade https.
  manager_->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

HttpClient::~HttpClient() = default;

void HttpClient::addTrustedCertificates(const QList<QSslCertificate>& certificates) { extraRoots_ << certificates; }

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
  // Values are encoded beforehand so that their own separators cannot split the query: "a&b" goes
  // out as "a%26b".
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


// The request is taken by value because the coroutine outlives the caller's expression; its copy
// lives in the coroutine's frame across each wait.
QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request) {
  using K = TransportException::Kind;
  // Counted until the coroutine ends, whether by a return or a throw.
  const work_in_flight::Token inFlight;
  for (const auto& hook : hooks_) hook(request);

  const QUrl url(resolve(request.url, request.query));
  // A url without a scheme can still be valid to QUrl, for instance when the base URL is empty,
  // hence the second test.
  if (!url.isValid() || url.scheme().isEmpty()) throw TransportException(K::Other, QStringLiteral("invalid URL"));
  QNetworkRequest netRequest(url);
  for (const auto& [name, value] : mergeHeaders(options_.headers, request.headers)) netRequest.setRawHeader(name, value);
  // The extra roots are added to a copy of the default configuration, so the default roots still
  // count and other connections keep theirs.
  if (url.scheme() == QLatin1String("https") && !extraRoots_.isEmpty()) {
    auto ssl = QSslConfiguration::defaultConfiguration();
    ssl.addCaCertificates(extraRoots_);
    netRequest.setSslConfiguration(ssl);
  }

  QByteArray payload;
  // Methods that carry content always send a length, even an empty one, so the peer never
  // waits for a body that is not coming.
  bool hasPayload = request.method != "GET" && request.method != "HEAD";
  // A JSON or text body is sent whatever the method, even with GET. With neither kind, the payload
  // stays empty.
  if (const auto* value = std::get_if<boost::json::value>(&request.body)) {
    payload = QByteArray::fromStdString(json_text::write(*value));
    hasPayload = true;
  } else if (const auto* text = std::get_if<QString>(&request.body)) {
    payload = text->toUtf8();
    hasPayload = true;
  }

  // Holding the manager here keeps it, and the reply it owns, alive if the client is destroyed
  // during a wait. No member is touched after the first co_await.
  const auto manager = manager_;
  const auto connectTimeout = options_.connectTimeout;
  QNetworkReply* raw = hasPayload ? manager->sendCustomRequest(netRequest, request.method, payload)
                                  : manager->sendCustomRequest(netRequest, request.method);
  // The coroutine may resume from inside the reply's own finished signal, so the reply must not be
  // deleted on the spot.
  std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(raw, [](QNetworkReply* r) { r->deleteLater(); });

  // The connect time-out covers everything up to the moment the request has been sent.
  bool connectTimedOut = false;
  QTimer connectTimer;
  connectTimer.setSingleShot(true);
  // Aborting also finishes the reply, which wakes the wait below. The flag tells this apart from
  // another cancellation, since both leave the same error on the reply.
  QObject::connect(&connectTimer, &QTimer::timeout, raw, [&connectTimedOut, raw] {
    connectTimedOut = true;
    raw->abort();
  });
  QObject::connect(raw, &QNetworkReply::requestSent, &connectTimer, &QTimer::stop);
  connectTimer.start(connectTimeout);

  // The body is taken as it arrives: one read of a reply of tens of megabytes at the end
  // would hold the user-interface thread for a noticeable moment.
  ReplyBuffer received;
  const auto reading = QObject::connect(raw, &QNetworkReply::readyRead, raw, [&received, raw] { received.readFrom(raw); });

  // A reply that has already finished will not emit the signal again, and waiting for it would
  // never end.
  if (!raw->isFinished()) co_await qCoro(raw, &QNetworkReply::finished);
  connectTimer.stop();
  // From here the loop below is the only reader, so no signal arriving during its waits appends to
  // the buffer as well.
  QObject::disconnect(reading);
  // What is still waiting is taken in pieces too, with a turn of the event loop between them.
  while (raw->bytesAvailable() > ReplyBuffer::kLargestPiece) {
    // With 2.5 MiB waiting, two passes take 1 MiB each and readReply takes the last half.
    received.readFrom(raw);
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
  }

  if (connectTimedOut) throw TransportException(K::ConnectionTimeout, QStringLiteral("connection timed out"));

  const QVariant statusAttr = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  const int status = statusAttr.isValid() ? statusAttr.toInt() : 0;
  // No status means no HTTP answer arrived, so the network error alone decides the kind.
  if (status == 0) {
    const auto error = raw->error();
    throw TransportException(error == QNetworkReply::NoError ? K::Other : classify(error), raw->errorString());
  }
  if (raw->error() != QNetworkReply::NoError && classify(raw->error()) == K::ConnectionError) {
    // The connection broke in the middle of the reply.
    throw TransportException(K::ConnectionError, raw->errorString());
  }

  HttpResponse response = readReply(raw, status, received);
  const bool accepted = status >= 200 && status <= 299;
  // A refused reply is decoded even when the caller asked for no JSON, so the exception carries
  // readable data. An accepted one is then left as raw bytes only.
  if (!response.rawBody.isEmpty() && (request.decodeJson || !accepted)) {
    if (isJsonContentType(response.header("content-type"))) {
      boost::system::error_code ec;
      // Big replies are parsed into their own arena, freed with the reply.
      auto value = boost::json::parse(
          std::string_view(response.rawBody.constData(), static_cast<size_t>(response.rawBody.size())), ec,
          boost::json::make_shared_resource<boost::json::monotonic_resource>());
      // Broken JSON fails a 200 reply, but under a 502 it is kept as text so that the status still
      // reaches the caller.
      if (!ec) response.data = std::move(value);
      else if (accepted) throw TransportException(K::Other, QStringLiteral("the reply is not valid JSON"));
      else response.data = QString::fromUtf8(response.rawBody);
    } else {
      response.data = QString::fromUtf8(response.rawBody);
    }
  }
  if (!accepted) {
    throw TransportException(K::BadResponse, QStringLiteral("the server answered with status %1").arg(status),
                             std::move(response));
  }
  co_return response;
}
