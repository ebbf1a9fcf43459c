// The HTTP client's transport safeguards over real loopback HTTP: replies that lie about their
// length, grow past the body limit, stall, break off or redirect elsewhere; header values that
// would split a header in two.

#include "infrastructure/net/api_client.h"
#include "infrastructure/net/error_handler.h"
#include "support/qt_wait.h"
#include "support/transport_defaults_guard.h"
#include "support/test_peer.h"

#include <algorithm>
#include <boost/json.hpp>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

using test_support::await;
using namespace std::chrono_literals;
using K = TransportException::Kind;

namespace {

// The outcome of a request: the reply, or the failure with its kind and messages.
struct Outcome {
  // A finished request fills only this field, and a transport failure fills the other three, so an
  // empty response together with a kind means a failure that was recognised.
  std::optional<HttpResponse> response;
  std::optional<K> kind;
  QString message;      // the transport failure's own text
  QString userMessage;  // what the failure mapping shows
};

// Awaits the request and sorts the result. Only TransportException is caught; any other exception
// escapes and fails the test.
Outcome outcomeOf(QCoro::Task<HttpResponse>&& task) {
  Outcome outcome;
  try {
    outcome.response = await(std::move(task));
  } catch (const TransportException& e) {
    outcome.kind = e.kind();
    outcome.message = e.message();
    ErrorHandler handler;
    // The mapping is given the exception being handled, so this call has to stay inside the catch
    // block, where std::current_exception() is not null.
    handler.handle(std::current_exception());
    outcome.userMessage = handler.failure.message;
  }
  return outcome;
}


// Peak resident memory of this process in kB, and a way to start counting it anew.
long peakResidentKb() {
  // Linux reports the peak as a line such as "VmHWM:   1234 kB". Cutting 6 characters removes the
  // label, and stol skips the blanks and stops before the unit. The result is -1 when there is no
  // such line.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}
bool restartPeakCount() {
  std::ofstream clear("/proc/self/clear_refs");
  // Writing 5 to clear_refs makes the kernel reset the peak to the present resident size. The
  // flush forces the write out, so that good() reports whether the kernel took it.
  clear << "5";
  clear.flush();
  return clear.good();
}

// The client is built with an address ending before /api/v1, and a request for "/x" arrives at the
// peer as "/api/v1/x"; that is why the scripted paths are longer than the requested ones.
class HttpTransportTest : public ::testing::Test {
 protected:
  TestPeer market;
  std::optional<QString> token = QStringLiteral("T");

  // The token callback holds this fixture, so a client must not outlive the test. It reads the
  // member at call time.
  ApiClient makeClient() { return ApiClient([this] { return token; }, Endpoints::forMarketUrl(market.baseUrl())); }
  QString url(const std::string& path) const { return market.baseUrl() + QString::fromStdString(path); }
};

// --- Reply size ---------------------------------------------------------------------------

TEST_F(HttpTransportTest, AnnouncedLengthIsNoReasonToTakeMemory) {
  ASSERT_TRUE(restartPeakCount()) << "this kernel cannot restart the peak memory count";
  struct Case {
    const char* name;
    // The number sent as the length, whatever the body holds. The first is refused for its size
    // alone; the second is allowed by the default limit, so that reply fails only when the
    // connection breaks.
    size_t announced;
    K kind;
  };
  // 7 bytes arrive, then nothing; the connection breaks off.
  const std::vector<Case> cases = {
      {"a length past the body limit", 1900000000, K::Other},
      {"a length under the body limit", 500000000, K::ConnectionError},
  };
  auto api = makeClient();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestPeer::Reply reply;
    reply.body = R"({"a":1})";
    reply.announcedLength = c.announced;
    reply.silenceAfterBody = 300ms;
    market.scriptOnce("/api/v1/liar", reply);
    // Restarted for each case, since a high peak left by an earlier one would hide growth in this
    // one.
    restartPeakCount();
    const long before = peakResidentKb();
    const auto outcome = outcomeOf(api.client()->get(QStringLiteral("/liar")));
    const long grown = peakResidentKb() - before;
    EXPECT_FALSE(outcome.response) << "an unfinished reply is no success";
    EXPECT_EQ(outcome.kind, c.kind) << outcome.message.toStdString();
    // The bound is 64 MB, far below both announced lengths, so reserving a buffer of the announced
    // size and filling it would exceed it, while ordinary allocations fit.
    EXPECT_LT(grown, 64 * 1024) << "peak memory grew by " << grown << " kB for 7 bytes";
  }
}

TEST_F(HttpTransportTest, BodiesPastTheLimitAreCutOff) {
  struct Case {
    const char* name;
    size_t bytes;
    bool chunked;
    // Size of each piece written; 0 sends the body in one go.
    size_t pieceBytes;
    bool accepted;
  };
  // The limit itself is still allowed: 4096 bytes pass and 4097 do not. A chunked reply announces
  // no length, so its bytes must be counted on arrival: with pieces of 1000 the fifth brings the
  // total to 5000 and crosses the limit.
  const std::vector<Case> cases = {
      {"length at the limit", 4096, false, 0, true},
      {"length one past the limit", 4097, false, 0, false},
      {"chunked at the limit", 4096, true, 1000, true},
      {"chunked past the limit", 20000, true, 1000, false},
      {"chunked far past the limit in one piece", 1 << 20, true, 0, false},
  };
  TransportDefaultsGuard guard;
  // This default is shared by the whole process, so the guard stands before the change, and the
  // client is made after it to pick the small limit up.
  ApiClient::setDefaultMaxBodyBytes(4096);
  auto api = makeClient();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestPeer::Reply reply;
    reply.body = std::string(c.bytes, 'x');
    // A run of x is not JSON; a plain text type keeps decoding out of the result.
    reply.contentType = "text/plain";
    reply.chunked = c.chunked;
    reply.pieceBytes = c.pieceBytes;
    market.scriptOnce("/api/v1/big", reply);
    const auto outcome = outcomeOf(api.client()->get(QStringLiteral("/big")));
    if (c.accepted) {
      ASSERT_TRUE(outcome.response) << outcome.message.toStdString();
      EXPECT_EQ(outcome.response->rawBody.size(), qsizetype(c.bytes));
    } else {
      EXPECT_FALSE(outcome.response);
      EXPECT_EQ(outcome.kind, K::Other);
      // The transport's own message names the cause, whereas the user sees only the general text
      // checked next.
      EXPECT_TRUE(outcome.message.contains(QStringLiteral("larger than"))) << outcome.message.toStdString();
      EXPECT_EQ(outcome.userMessage, QStringLiteral("some thing went wrong, try again later"));
    }
  }
}

TEST_F(HttpTransportTest, BrokenOffRepliesAreFailures) {
  struct Case {
    const char* name;
    TestPeer::Reply reply;
    // The kinds that are acceptable, for a reply whose failure can surface in more than one way.
    std::vector<K> kinds;
  };
  TestPeer::Reply withLength;
  withLength.body = std::string(500, 'x');
  withLength.contentType = "application/octet-stream";  // kept as bytes, as the servers feed is
  withLength.announcedLength = 1000;
  // The start of a longer document, of a JSON type the peer does not compress.
  TestPeer::Reply chunked;
  // The loop adds two bytes at a time to the opening bracket and stops at 3001. The list ends in a
  // comma and is never closed, so even if the cut goes unnoticed the text cannot parse as JSON.
  chunked.body = "[";
  while (chunked.body.size() < 3000) chunked.body += "1,";
  chunked.chunked = true;
  chunked.contentType = "application/vnd.test+json";
  chunked.pieceBytes = 1000;
  chunked.breakOff = true;
  const std::vector<Case> cases = {
      {"half of the announced length", withLength, {K::ConnectionError}},
      // Qt now and then takes the close for the end of a chunked body (the chunk framing is out
      // of the client's sight); the document is then cut short and fails to decode.
      {"chunked without its end", chunked, {K::ConnectionError, K::Other}},
  };
  auto api = makeClient();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // How the break is noticed depends on timing, so one passing attempt would prove little.
    for (int attempt = 0; attempt < 5; ++attempt) {
      market.scriptOnce("/api/v1/half", c.reply);
      const auto outcome = outcomeOf(api.client()->get(QStringLiteral("/half")));
      EXPECT_FALSE(outcome.response) << "a reply cut off mid-body is no success";
      EXPECT_TRUE(outcome.kind && std::find(c.kinds.begin(), c.kinds.end(), *outcome.kind) != c.kinds.end())
          << outcome.message.toStdString();
    }
  }
}

TEST_F(HttpTransportTest, CompressedRepliesArriveWhole) {
  // The peer compresses JSON when the client takes it compressed (Qt takes gzip and brotli):
  // the announced length then counts the compressed bytes, fewer than the decoded body has.
  std::string body = "[";
  // The digits 0 to 6 repeat, which compresses well: 20000 digits, 19999 commas and two brackets
  // make 40001 bytes when decoded.
  for (int i = 0; i < 20000; ++i) body += (i ? "," : "") + std::to_string(i % 7);
  body += "]";
  market.scriptOnce("/api/v1/packed", {200, body});
  auto api = makeClient();
  const auto outcome = outcomeOf(api.client()->get(QStringLiteral("/packed")));
  ASSERT_TRUE(outcome.response) << outcome.message.toStdString();
  EXPECT_FALSE(outcome.response->header("content-encoding").isEmpty());
  // The announced length and the decoded body differ here although nothing was lost, so a check
  // for cut-off replies that compared the two would reject a good reply.
  EXPECT_LT(outcome.response->header("content-length").toLongLong(), qint64(body.size()));
  EXPECT_EQ(outcome.response->rawBody, QByteArray::fromStdString(body));
}

// --- Redirects ----------------------------------------------------------------------------

TEST_F(HttpTransportTest, RedirectsThatLeaveTheOriginAreNotFollowed) {
  // This peer is never cleared in the loop, so its count of 0 covers the cases run so far as well.
  TestPeer elsewhere;
  struct Case {
    const char* name;
    int status;
    QString target;
  };
  const QString port = QString::number(market.port());
  const std::vector<Case> cases = {
      {"307 to another port", 307, elsewhere.baseUrl() + QStringLiteral("/collect")},
      {"308 to another port", 308, elsewhere.baseUrl() + QStringLiteral("/collect")},
      {"302 to another port", 302, elsewhere.baseUrl() + QStringLiteral("/collect")},
      {"307 to another host name", 307, QStringLiteral("http://localhost:%1/api/v1/collect").arg(port)},
      {"307 to another scheme", 307, QStringLiteral("https://127.0.0.1:%1/api/v1/collect").arg(port)},
  };
  auto api = makeClient();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Forgets the requests of the previous case, so that the count of 1 below means this case's
    // first request and nothing after it.
    market.clear();
    TestPeer::Reply redirect;
    redirect.status = c.status;
    redirect.headers = {{"Location", c.target.toStdString()}};
    market.scriptOnce("/api/v1/go", redirect);
    // A 307 or 308 repeats the method and body at the new address, so following it would hand over
    // the token in the body along with the auth header.
    const auto outcome = outcomeOf(api.client()->post(QStringLiteral("/go"), boost::json::value(boost::json::object{{"a", 1}}),
                                                      {{"auth", "KEY"}}));
    EXPECT_FALSE(outcome.response);
    EXPECT_EQ(outcome.kind, K::Other);
    EXPECT_TRUE(outcome.message.contains(QStringLiteral("redirect"))) << outcome.message.toStdString();
    EXPECT_EQ(elsewhere.requestCount(), 0u) << "the token and the key went to another service";
    EXPECT_EQ(market.requestCount(), 1u) << "the redirect was followed";
  }
}

TEST_F(HttpTransportTest, RedirectsWithinTheOriginAreFollowed) {
  auto api = makeClient();
  // A Location may be a bare path or a full address; both name the same origin here.
  for (const QString& target : {QStringLiteral("/api/v1/here"), market.baseUrl() + QStringLiteral("/api/v1/here")}) {
    SCOPED_TRACE(target.toStdString());
    TestPeer::Reply redirect;
    redirect.status = 307;
    redirect.headers = {{"Location", target.toStdString()}};
    market.scriptOnce("/api/v1/go", redirect);
    const auto outcome = outcomeOf(api.client()->post(QStringLiteral("/go"), boost::json::value(boost::json::object{{"a", 1}})));
    ASSERT_TRUE(outcome.response) << outcome.message.toStdString();
    EXPECT_EQ(outcome.response->status, 200);
    EXPECT_EQ(market.lastRequest().path, "/api/v1/here");
    // After a 307 the request must arrive with its body intact, the token included once, behind
    // the caller's own field.
    EXPECT_EQ(market.lastRequest().body, R"({"a":1,"token":"T"})");
  }
}

TEST_F(HttpTransportTest, HooksSeeTheAbsoluteUrlThatIsContacted) {
  auto api = makeClient();
  QStringList seen;
  // The hook keeps a reference to the list, which is declared after the client but used only by
  // the two awaited requests below.
  api.client()->addRequestHook([&seen](HttpRequest& request) { seen << request.url; });
  await(api.client()->post(QStringLiteral("/sign-in/email")));
  // No leading slash this time: both spellings must resolve under /api/v1. The query is passed
  // separately and is not part of the URL the hook sees.
  await(api.client()->post(QStringLiteral("sign-in/mfa"), {}, {}, {{"q", "1"}}));
  EXPECT_EQ(seen, QStringList({url("/api/v1/sign-in/email"), url("/api/v1/sign-in/mfa")}));
  EXPECT_EQ(market.lastRequest().query, "q=1");
  EXPECT_EQ(market.lastRequest().body, R"({"token":"T"})") << "a relative URL goes to the account API with the token";
}

// --- Stalled replies ----------------------------------------------------------------------

TEST_F(HttpTransportTest, StalledRepliesEndWithAReceiveTimeOut) {
  struct Case {
    const char* name;
    TestPeer::Reply reply;
  };
  TestPeer::Reply beforeHeaders;
  beforeHeaders.delay = 5s;
  TestPeer::Reply afterHeaders;
  // With an empty body and 100 bytes announced, the client receives the headers and then waits for
  // a first byte that does not come.
  afterHeaders.body = "";
  afterHeaders.announcedLength = 100;
  // Much longer than the 400 ms timeout set below, so the client gives up before the peer does
  // anything more.
  afterHeaders.silenceAfterBody = 5s;
  TestPeer::Reply midBody;
  midBody.body = std::string(50, 'x');
  midBody.announcedLength = 100;
  midBody.silenceAfterBody = 5s;
  TestPeer::Reply midChunked;
  midChunked.body = std::string(50, 'x');
  midChunked.chunked = true;
  midChunked.contentType = "application/octet-stream";
  midChunked.silenceAfterBody = 5s;
  const std::vector<Case> cases = {
      {"silence before the headers", beforeHeaders},
      {"headers, then silence", afterHeaders},
      {"part of the body, then silence", midBody},
      {"part of a chunked body, then silence", midChunked},
  };
  TransportDefaultsGuard guard;
  // Set before the client is made so that it starts with this value; the guard above covers the
  // process-wide default.
  ApiClient::setDefaultIdleTimeout(400ms);
  auto api = makeClient();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    market.scriptOnce("/api/v1/stall", c.reply);
    const auto outcome = outcomeOf(api.client()->post(QStringLiteral("/stall")));
    EXPECT_FALSE(outcome.response);
    // A stall counts as a receive timeout wherever it happens, before the headers or within the
    // body, and has a user message of its own.
    EXPECT_EQ(outcome.kind, K::ReceiveTimeout) << outcome.message.toStdString();
    EXPECT_EQ(outcome.userMessage, QStringLiteral("time out, try again late"));
  }
}

TEST_F(HttpTransportTest, SlowButSteadyRepliesGoOn) {
  auto api = makeClient();
  // Set on this one client, so the process-wide default stays as it is and no guard is needed.
  api.client()->setIdleTimeout(400ms);
  for (const bool chunked : {false, true}) {
    SCOPED_TRACE(chunked ? "chunked" : "with a length");
    TestPeer::Reply trickle;
    trickle.body = std::string(100, 'x');
    trickle.contentType = "application/octet-stream";
    trickle.chunked = chunked;
    // A body of 100 bytes makes ten pieces with nine pauses between them. The whole takes over
    // three times the timeout, so the reply arrives only if each piece starts the wait anew.
    trickle.pieceBytes = 10;
    trickle.pieceDelay = 150ms;  // 1.35 s in all, never 400 ms without a byte
    market.scriptOnce("/api/v1/slow", trickle);
    const auto outcome = outcomeOf(api.client()->get(QStringLiteral("/slow")));
    ASSERT_TRUE(outcome.response) << outcome.message.toStdString();
    EXPECT_EQ(outcome.response->rawBody, QByteArray(100, 'x'));
  }
}

// --- Header values ------------------------------------------------------------------------

TEST_F(HttpTransportTest, HeaderValuesWithControlCharactersAreRefusedBeforeSending) {
  struct Case {
    const char* name;
    QByteArray value;
    // Puts the value among the client's default headers instead of the single request's, because
    // both sources have to be checked.
    bool asDefault;
  };
  // The NUL case gives its length, 12, explicitly: ten letters and signs, the NUL and the X. Built
  // from the bare literal, the value would end at the NUL and look harmless.
  const std::vector<Case> cases = {
      {"CR LF", "secret-key\r\nX-Injected: 1", false},
      {"LF alone", "secret-key\nX-Injected: 1", false},
      {"CR alone", "secret-key\rX", false},
      {"NUL", QByteArray("secret-key\0X", 12), false},
      {"tab", "secret-key\tX", false},
      {"DEL", "secret-key\x7fX", false},
      {"CR LF in a default header", "secret-key\r\nX-Injected: 1", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Resets the request count, so that 0 below speaks for this case alone.
    market.clear();
    HttpHeaders defaults = {{"accept", "application/json"}};
    if (c.asDefault) defaults << qMakePair(QByteArray("auth"), c.value);
    HttpClient client(HttpClient::Options{market.baseUrl(), defaults});
    const HttpHeaders perRequest = c.asDefault ? HttpHeaders{} : HttpHeaders{{"auth", c.value}};
    const auto outcome = outcomeOf(client.get(QStringLiteral("/x"), {}, perRequest));
    EXPECT_FALSE(outcome.response);
    EXPECT_EQ(outcome.kind, K::Other);
    // The message names the header so the user can find the bad setting, but must not quote its
    // value.
    EXPECT_TRUE(outcome.message.contains(QStringLiteral("\"auth\""))) << outcome.message.toStdString();
    EXPECT_FALSE(outcome.message.contains(QStringLiteral("secret"))) << "the value may be a secret";
    EXPECT_EQ(market.requestCount(), 0u) << "nothing may be sent";
  }
  // Ordinary values, spaces and bytes past ASCII included, still go out.
  HttpClient client(HttpClient::Options{market.baseUrl(), {}});
  // The last two bytes are one accented letter in UTF-8. Both lie above the ASCII range, so a
  // check that took bytes as signed numbers could mistake them for control characters.
  const auto outcome = outcomeOf(client.get(QStringLiteral("/x"), {}, {{"authorization", "Bearer a b\xc3\xa9"}}));
  ASSERT_TRUE(outcome.response) << outcome.message.toStdString();
  EXPECT_EQ(market.lastRequest().header("authorization"), "Bearer a b\xc3\xa9");
}

}  // namespace
