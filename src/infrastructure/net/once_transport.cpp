/*
 * Runs each request on a worker thread through libcurl and hands the whole reply, or a typed
 * failure, back to the awaiting coroutine. perform() queues run() on a private pool; run() drives
 * the transfer in a loop while the callbacks fill a Transfer on its stack, and the loop reads that
 * record to judge the peer's silence. Whether the request has been sent steers both which time-out
 * applies and whether a failure is marked as possibly having reached the peer. Failures cross
 * between the threads as values and are thrown only in perform().
 */
#include "infrastructure/net/once_transport.h"

#include "infrastructure/net/curl_library.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>
#include <cerrno>
#include <memory>
#include <optional>
#include <qcoro/qcorofuture.h>

namespace once_transport {

namespace {

using K = TransportException::Kind;
using Clock = std::chrono::steady_clock;

// Set when the program quits: transfers still running give up at once instead of holding the
// exit up to their time-outs.
std::atomic<bool> quitting{false};

// The transfers wait on the network, not on a core: a pool of their own, so they never hold up
// the readers of the big feeds on the shared one.
QThreadPool& pool() {
  // Built once, on the first call, and never destroyed. The quit signal is connected only if the
  // application object exists by then.
  static QThreadPool* threads = [] {
    auto* p = new QThreadPool;
    // A ninth request waits for a free thread; its time-outs start only once run() begins, so the
    // wait does not count against them.
    p->setMaxThreadCount(8);
    p->setExpiryTimeout(30000);
    if (auto* app = QCoreApplication::instance())
      QObject::connect(app, &QCoreApplication::aboutToQuit, [] { quitting = true; });
    return p;
  }();
  return *threads;
}

// Whole megabytes are shown as such, anything else to the byte: 536870912 gives "512 MB", 1572864
// gives "1572864 bytes".
QString sizeText(qint64 bytes) {
  constexpr qint64 mb = qint64(1) << 20;
  return bytes >= mb && bytes % mb == 0 ? QStringLiteral("%1 MB").arg(bytes / mb) : QStringLiteral("%1 bytes").arg(bytes);
}

// The state of one transfer, shared by run() and the callbacks. libcurl calls them from inside
// multi_perform, on the same thread, so no lock is needed.
struct Transfer {
  const Request* request = nullptr;
  Reply reply;
  // Tells a transfer ended here for its size from other write errors; classify() reads it.
  bool tooLarge = false;
  // Means something only once the request has been sent: run() sets it at that moment, and the
  // callbacks move it on.
  Clock::time_point lastHeard;
  curl_off_t uploaded = 0;
};

// Returning anything but the number of bytes offered makes libcurl end the transfer with
// CURLE_WRITE_ERROR. The limit is checked before appending: with a limit of 10 and 8 bytes held, a
// piece of 3 is refused whole and the 8 stay.
size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  t->lastHeard = Clock::now();
  if (t->reply.body.size() + qint64(bytes) > t->request->maxBodyBytes) {
    t->tooLarge = true;
    return 0;  // ends the transfer
  }
  t->reply.body.append(data, qsizetype(bytes));
  return bytes;
}

// Called once for each header line, the status line and the closing blank line included. It keeps
// to the same return rule as onBody.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  t->lastHeard = Clock::now();
  const QByteArray line = QByteArray(data, qsizetype(bytes)).trimmed();
  if (line.startsWith("HTTP/")) {
    t->reply.headers.clear();  // a new head (after an interim reply)
    return bytes;
  }
  const qsizetype colon = line.indexOf(':');
  // The blank line that ends the head has no colon and is passed over; it must still be reported
  // as taken, or the transfer would end.
  if (colon <= 0) return bytes;
  const QByteArray name = line.left(colon).trimmed();
  const QByteArray value = line.mid(colon + 1).trimmed();
  t->reply.headers.append({name, value});
  // A length past the limit ends the transfer before any of the body is taken.
  if (name.compare("content-length", Qt::CaseInsensitive) == 0 && value.toLongLong() > t->request->maxBodyBytes) {
    t->tooLarge = true;
    return 0;
  }
  return bytes;
}

// Counts only upload progress as a sign of life, since arriving bytes already reach onHeader or
// onBody. Without it a long upload that is moving steadily would be taken for silence. libcurl may
// call this with nothing new, so lastHeard moves only when the count grows; a return other than 0
// would abort the transfer.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow) {
  auto* t = static_cast<Transfer*>(user);
  if (ulnow > t->uploaded) {
    t->uploaded = ulnow;
    t->lastHeard = Clock::now();
  }
  return 0;
}

// What run() hands back: exactly one of the two is set.
struct Outcome {
  std::optional<Reply> reply;
  std::optional<TransportException> failure;
};

// mayHaveArrived must be true whenever the peer could have acted on the request, because callers
// learn of it only through outcomeUnknown().
TransportException failed(K kind, QString message, bool mayHaveArrived) {
  TransportException e(kind, std::move(message));
  if (mayHaveArrived) e.markOutcomeUnknown();
  return e;
}

// Why a transfer ended without a whole reply, as the Qt side words the same faults.
TransportException classify(const CurlLibrary& curl, CURLcode code, CURL* easy, const Transfer& t, const char* detail, bool sent) {
  long osError = 0;
  curl.easy_getinfo(easy, CURLINFO_OS_ERRNO, &osError);
  // libcurl's detailed message is preferred; the buffer can stay empty, and then the general text
  // for the code is used.
  const QString text = detail && *detail ? QString::fromUtf8(detail) : QString::fromUtf8(curl.easy_strerror(code));
  switch (code) {
    case CURLE_COULDNT_CONNECT:
      return failed(K::ConnectionError, osError == ECONNREFUSED ? QStringLiteral("Connection refused") : text, false);
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return failed(K::ConnectionError, QStringLiteral("Host not found"), false);
    case CURLE_OPERATION_TIMEDOUT:
      // The code alone does not say which stage timed out, so sent decides: before it nothing
      // reached the peer, after it the outcome is unknown.
      return sent ? failed(K::ReceiveTimeout, text, true) : failed(K::ConnectionTimeout, QStringLiteral("connection timed out"), false);
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
      // The handshake comes before the request: nothing was sent.
      return failed(K::BadCertificate, text, false);
    case CURLE_WRITE_ERROR:
      if (t.tooLarge)
        return failed(K::Other, QStringLiteral("the reply is larger than %1, the most this program takes").arg(sizeText(t.request->maxBodyBytes)),
                      sent);
      break;
    case CURLE_GOT_NOTHING: return failed(K::ConnectionError, QStringLiteral("Connection closed"), sent);
    // Part of a reply arrived, so the peer had the request: the outcome is unknown whatever sent
    // says.
    case CURLE_PARTIAL_FILE: {
      curl_off_t got = 0, announced = 0;
      curl.easy_getinfo(easy, CURLINFO_SIZE_DOWNLOAD_T, &got);
      curl.easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
      return failed(K::ConnectionError,
                    QStringLiteral("the connection broke off after %1 of %2 bytes of the reply").arg(qint64(got)).arg(qint64(announced)),
                    true);
    }
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR: return failed(K::ConnectionError, QStringLiteral("Connection closed"), sent);
    default: break;
  }
  return failed(K::Other, text, sent);
}

// Blocks its thread until the transfer ends, is given up or the program quits. The request must
// stay unchanged throughout, because libcurl reads the payload and the certificates straight from
// it.
Outcome run(const Request& request) {
  QString problem;
  const CurlLibrary* library = curl_library::get(&problem);
  // Nothing was sent.
  if (!library) return {std::nullopt, failed(K::Other, problem, false)};
  const CurlLibrary& curl = *library;
  Transfer t;
  t.request = &request;
  CURL* easy = curl.easy_init();
  CURLM* multi = curl.multi_init();
  if (!easy || !multi) {
    if (easy) curl.easy_cleanup(easy);
    if (multi) curl.multi_cleanup(multi);
    return {std::nullopt, failed(K::Other, QStringLiteral("the transport could not be set up"), false)};
  }
  char errorText[CURL_ERROR_SIZE] = {0};
  curl_slist* headers = nullptr;
  // slist_append copies the text, so the joined temporary may go at once; the list itself must
  // outlive the transfer.
  for (const auto& [name, value] : request.headers) headers = curl.slist_append(headers, (name + ": " + value).constData());
  // No "Expect: 100-continue" wait: the body goes with the head.
  headers = curl.slist_append(headers, "Expect:");

  curl.easy_setopt(easy, CURLOPT_URL, request.url.constData());
  curl.easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl.easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
  // A connection of its own, closed afterwards: libcurl retries a request only on a reused one.
  curl.easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
  curl.easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
  // A redirect is not followed but returned as an ordinary reply with its 3xx status, so the
  // request is not repeated at another address.
  curl.easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps libcurl from using signals for its time-outs, which would not work reliably with several
  // threads.
  curl.easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl.easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(request.connectTimeout.count()));
  curl.easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl.easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
  curl.easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
  curl.easy_setopt(easy, CURLOPT_WRITEDATA, &t);
  curl.easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
  curl.easy_setopt(easy, CURLOPT_HEADERDATA, &t);
  curl.easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl.easy_setopt(easy, CURLOPT_XFERINFODATA, &t);
  // Progress reports are off by default; without this line onProgress would never run.
  curl.easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl.easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl.easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_blob ca{};
  if (!request.caCertificatesPem.isEmpty()) {
    ca.data = const_cast<char*>(request.caCertificatesPem.constData());
    ca.len = size_t(request.caCertificatesPem.size());
    // libcurl keeps only the pointer, which holds because the request outlives the handle.
    ca.flags = CURL_BLOB_NOCOPY;
    curl.easy_setopt(easy, CURLOPT_CAINFO_BLOB, &ca);
  }
  if (request.hasPayload) {
    // The explicit size lets a payload with zero bytes in it go out whole; otherwise libcurl would
    // measure it as a C string. POSTFIELDS does not copy the data either.
    curl.easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.payload.size()));
    curl.easy_setopt(easy, CURLOPT_POSTFIELDS, request.payload.constData());
  }
  // Setting a payload makes libcurl choose POST, so for another method with a body CUSTOMREQUEST
  // only replaces the word on the request line.
  if (request.method == "GET" && !request.hasPayload) curl.easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  else if (request.method != "POST") curl.easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.constData());

  curl.multi_add_handle(multi, easy);
  const Clock::time_point start = Clock::now();
  bool sent = false;
  std::optional<TransportException> stopped;
  CURLcode result = CURLE_OK;
  for (;;) {
    int running = 0;
    curl.multi_perform(multi, &running);
    if (!sent) {
      curl_off_t pretransfer = 0;
      // Stays 0 until connecting and the TLS handshake are done and the request is about to go
      // out. It is read before the check for the end of the transfer: a request sent and lost
      // within one multi_perform pass must still count as sent.
      curl.easy_getinfo(easy, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
      if (pretransfer > 0) {
        // From here on the request is on its way, and the silence of the peer is what counts.
        sent = true;
        t.lastHeard = Clock::now();
      }
    }
    if (!running) break;
    const Clock::time_point now = Clock::now();
    if (quitting) {
      stopped = failed(K::Cancelled, QStringLiteral("Operation canceled"), sent);
      break;
    }
    // The start is fixed before the loop, so name lookup, connecting and the handshake share this
    // one allowance.
    if (!sent && now - start > request.connectTimeout) {
      stopped = failed(K::ConnectionTimeout, QStringLiteral("connection timed out"), false);
      break;
    }
    if (sent && now - t.lastHeard > request.idleTimeout) {
      stopped = failed(K::ReceiveTimeout,
                       QStringLiteral("nothing arrived for %1 s").arg(double(request.idleTimeout.count()) / 1000.0), true);
      break;
    }
    // Sleeps until the connection has something to do, 20 ms at most, so quitting and the
    // time-outs are noticed soon even when the peer is silent.
    curl.multi_poll(multi, nullptr, 0, 20, nullptr);
  }
  if (!stopped) {
    int left = 0;
    // The result of a finished transfer is available only from this queue. After a stop there is
    // no result to read, and stopped takes precedence below.
    while (CURLMsg* message = curl.multi_info_read(multi, &left))
      if (message->msg == CURLMSG_DONE) result = message->data.result;
  }
  Outcome outcome;
  if (stopped) {
    outcome.failure = std::move(stopped);
  } else if (result != CURLE_OK) {
    outcome.failure = classify(curl, result, easy, t, errorText, sent);
  } else {
    // Any status counts as a reply here, a 500 as much as a 200; judging it is left to the caller.
    long status = 0;
    curl.easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    t.reply.status = int(status);
    outcome.reply = std::move(t.reply);
  }
  // The easy handle leaves the multi handle before either is freed, and the header list goes last
  // because the easy handle points to it.
  curl.multi_remove_handle(multi, easy);
  curl.easy_cleanup(easy);
  curl.multi_cleanup(multi);
  curl.slist_free_all(headers);
  return outcome;
}

}  // namespace

QCoro::Task<Reply> perform(Request request) {
  QThreadPool& threads = pool();
  // The request is moved into the task: the caller may be gone when the transfer ends.
  QFuture<Outcome> future = QtConcurrent::run(&threads, [request = std::move(request)] { return run(request); });
  Outcome outcome = co_await future;
  if (outcome.failure) throw *outcome.failure;
  co_return std::move(*outcome.reply);
}

}  // namespace once_transport
