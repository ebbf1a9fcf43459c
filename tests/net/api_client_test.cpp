// ApiClient and the failure mapping over real loopback HTTP.

#include "infrastructure/net/api_client.h"
#include "infrastructure/net/error_handler.h"
#include "foundation/json_text.h"
#include "support/qt_wait.h"
#include "support/test_peer.h"

#include <QSslCertificate>
#include <boost/json.hpp>
#include <gtest/gtest.h>

using test_support::await;

namespace {


// Drives an ApiClient over real HTTP against two local peers, one in the marketplace's place and
// one in HiveOS's, and checks what a peer received or which failure came back. makeClient ties the
// client to the fixture's token through a hook and to endpoints built from the peers' URLs. A test
// scripts a reply first, awaits the request to its end, and only then looks at lastRequest or the
// result. failureOf passes a thrown exception through ErrorHandler, so the message checks run on
// failures of real requests. The tests after the fixture's own cover the handler alone and
// certificate trust.
class ApiClientTest : public ::testing::Test {
 protected:
  TestPeer market;
  TestPeer hive;
  // The hook reads this when asked, so a test may change it after the client is made. No value
  // means no token, which is not the same as an empty one.
  std::optional<QString> token = QStringLiteral("T");

  // The HiveOS base is replaced by the second peer's URL, so that requests for either service stay
  // on loopback and can be told apart.
  Endpoints endpoints() const {
    Endpoints e = Endpoints::forMarketUrl(market.baseUrl());
    e.hiveApiBase = hive.baseUrl() + QStringLiteral("/api/v2");
    return e;
  }
  // The hook captures this, so a client must not outlive the fixture; the tests keep theirs as
  // locals of the test body.
  ApiClient makeClient() {
    return ApiClient([this] { return token; }, endpoints());
  }
  // Consumes the task and gives back the failure the handler made of its exception. A request that
  // succeeds is recorded as a test failure and yields an empty Failure, so the caller's comparison
  // still runs.
  Failure failureOf(QCoro::Task<HttpResponse>&& task) {
    try {
      await(std::move(task));
    } catch (...) {
      ErrorHandler handler;
      // The current exception exists only while it is being handled, so the mapping has to happen
      // inside the catch block.
      handler.handle(std::current_exception());
      return handler.failure;
    }
    ADD_FAILURE() << "request did not fail";
    return {};
  }
};

TEST_F(ApiClientTest, TokenHookFillsBodiesForTheMarketplaceOnly) {
  auto api = makeClient();
  const QString web = endpoints().marketWebBase;

  await(api.client()->post(web + "/webapi/balances"));
  EXPECT_EQ(market.lastRequest().body, R"({"token":"T"})");

  boost::json::value callerMap = boost::json::object{{"id", 5}};
  await(api.client()->post(web + "/webapi/marketplace/orders", callerMap));
  EXPECT_EQ(market.lastRequest().body, R"({"id":5,"token":"T"})");
  EXPECT_FALSE(callerMap.get_object().contains("token")) << "the caller's map must not change";

  // The old token is put in first on purpose: replacing it in place keeps it ahead of "a", while
  // removing and appending it would give {"a":1,"token":"T"}.
  boost::json::object withToken;
  withToken["token"] = "x";
  withToken["a"] = 1;
  await(api.client()->post(web + "/webapi/x", boost::json::value(withToken)));
  EXPECT_EQ(market.lastRequest().body, R"({"token":"T","a":1})") << "the token keeps its position";

  // An array has no keys to add a token to, so it goes out as it is.
  await(api.client()->post(web + "/webapi/x", boost::json::value(boost::json::array{1, 2})));
  EXPECT_EQ(market.lastRequest().body, "[1,2]");

  await(api.client()->post(QStringLiteral("/sign-in/email"), QStringLiteral(R"({"email":"a@b.c"})")));
  EXPECT_EQ(market.lastRequest().path, "/api/v1/sign-in/email") << "relative paths go to the account API";
  EXPECT_EQ(market.lastRequest().body, R"({"email":"a@b.c"})") << "a text body is sent unchanged";

  await(api.client()->post(endpoints().hiveApiBase + "/farms/1/workers/multi", boost::json::value(boost::json::object{{"a", 1}})));
  EXPECT_EQ(hive.lastRequest().body, R"({"a":1})") << "HiveOS never gets the token";

  // A relative request without a body still carries the token.
  await(api.client()->post(QStringLiteral("/whoami")));
  EXPECT_EQ(market.lastRequest().path, "/api/v1/whoami");
  EXPECT_EQ(market.lastRequest().body, R"({"token":"T"})");
}

TEST_F(ApiClientTest, TokenIsReadForEveryRequest) {
  auto api = makeClient();
  const QString url = endpoints().marketWebBase + "/webapi/balances";
  // The client already exists here, so a token copied at construction would still be sent and fail
  // the next check.
  token.reset();
  await(api.client()->post(url));
  EXPECT_EQ(market.lastRequest().body, "") << "no token, no body";
  await(api.client()->post(url, boost::json::value(boost::json::object{{"id", 5}})));
  EXPECT_EQ(market.lastRequest().body, R"({"id":5})");
  token = QStringLiteral("");
  await(api.client()->post(url));
  EXPECT_EQ(market.lastRequest().body, R"({"token":""})") << "an empty token is still a token";
}

TEST_F(ApiClientTest, AnotherServiceOnTheSameHostGetsNoToken) {
  TestPeer other;
  auto api = makeClient();
  // Both peers are on the loopback host and differ by port, so a client that chose by host name
  // alone would add the token here.
  await(api.client()->post(other.baseUrl() + "/collect", boost::json::value(boost::json::object{{"a", 1}})));
  EXPECT_EQ(other.lastRequest().body, R"({"a":1})");
}

TEST_F(ApiClientTest, HeadersDefaultsAndCaseInsensitiveOverrides) {
  auto api = makeClient();
  // One default is overridden and one left alone: the content type becomes text/plain while accept
  // keeps its JSON default.
  await(api.client()->post(QStringLiteral("/x"), QStringLiteral("plain"), {{"Content-Type", "text/plain"}, {"auth", "KEY"}}));
  const auto request = market.lastRequest();
  EXPECT_EQ(request.header("content-type"), "text/plain");
  EXPECT_EQ(request.header("accept"), "application/json");
  EXPECT_EQ(request.header("auth"), "KEY");
}

TEST_F(ApiClientTest, QueryParametersAreEncoded) {
  auto api = makeClient();
  await(api.client()->get(QStringLiteral("/offers"), {}, {}, {{"limit", "10"}, {"q", "a b&c"}}));
  // Inside a value a space becomes %20 and an ampersand %26; left bare, the ampersand would split
  // "a b&c" into two parameters.
  EXPECT_EQ(market.lastRequest().query, "limit=10&q=a%20b%26c");
}

TEST_F(ApiClientTest, RepliesAreDecodedByContentType) {
  auto api = makeClient();
  // "b" stands before "a" so that a decoder that sorted its keys would be noticed.
  market.scriptOnce("/api/v1/json", {200, R"({"b":1,"a":[true,null,0.5]})"});
  const auto json = await(api.client()->get(QStringLiteral("/json")));
  ASSERT_TRUE(json.hasJson());
  EXPECT_EQ(json_text::write(json.json()), R"({"b":1,"a":[true,null,0.5]})") << "key order is kept";

  market.scriptOnce("/api/v1/text", {200, "hello", "text/plain"});
  const auto text = await(api.client()->get(QStringLiteral("/text")));
  // Stops the test before std::get, which throws if the variant holds something other than text.
  ASSERT_TRUE(std::holds_alternative<QString>(text.data));
  EXPECT_EQ(std::get<QString>(text.data), QStringLiteral("hello"));
}

TEST_F(ApiClientTest, FailureMessages) {
  struct Case {
    const char* name;
    TestPeer::Reply reply;
    QString message;
  };
  // The 404, 401 and 403 cases expect fixed messages whatever the body. For a 400 with a map, the
  // values are joined in key order without a separator and a list's entries by line breaks:
  // ["first","second"] and then 7 give "first", a new line, "second7".
  const std::vector<Case> cases = {
      {"404", {404, "{}"}, "url not found, try again later"},
      {"401", {401, "{}"}, "user unauthorized, try again later"},
      {"403", {403, "nope", "text/plain"}, "forbidden request. try again later"},
      {"400 map with list", {400, R"({"email":["first","second"],"code":7})"}, "first\nsecond7"},
      {"400 nested values", {400, R"({"a":"x","b":{"c":1},"d":2.5})"}, R"(x{"c":1}2.5)"},
      {"500 text", {500, "database is down", "text/plain"}, "database is down"},
      // No reason in the reply: the default message rather than an empty one.
      {"500 empty", {500, ""}, "some thing went wrong, try again later"},
      {"502 json list", {502, "[1,2]"}, "some thing went wrong, try again later"},
      {"400 blank reason", {400, R"({"detail":" "})"}, "some thing went wrong, try again later"},
      {"malformed json on success", {200, "{not json"}, "some thing went wrong, try again later"},
      {"dropped connection", {200, "", "application/json", std::chrono::milliseconds(0), true},
       "some thing went wrong, try again later"},
  };
  auto api = makeClient();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    market.scriptOnce("/api/v1/fail", c.reply);
    EXPECT_EQ(failureOf(api.client()->post(QStringLiteral("/fail"))).message, c.message);
  }
}

TEST_F(ApiClientTest, TransportKinds) {
  auto api = makeClient();
  // The last field of the reply makes the peer drop the connection instead of answering, as in the
  // dropped connection case above.
  market.scriptOnce("/api/v1/drop", {200, "", "application/json", std::chrono::milliseconds(0), true});
  try {
    await(api.client()->get(QStringLiteral("/drop")));
    FAIL();
  } catch (const TransportException& e) {
    EXPECT_EQ(e.kind(), TransportException::Kind::ConnectionError);
  }

  // A port nobody listens on.
  int closedPort;
  {
    // The peer lives just long enough to be given a port; once the block ends the port is closed,
    // and connecting to it is refused.
    TestPeer gone;
    closedPort = gone.port();
  }
  try {
    await(api.client()->get(QStringLiteral("http://127.0.0.1:%1/x").arg(closedPort)));
    FAIL();
  } catch (const TransportException& e) {
    EXPECT_EQ(e.kind(), TransportException::Kind::ConnectionError);
  }

  market.scriptOnce("/api/v1/teapot", {418, R"({"error":"short"})"});
  try {
    await(api.client()->get(QStringLiteral("/teapot")));
    FAIL();
  } catch (const TransportException& e) {
    EXPECT_EQ(e.kind(), TransportException::Kind::BadResponse);
    // The exception must carry the reply for an error status, since that is where a failure
    // message can find the server's reason.
    ASSERT_TRUE(e.response());
    EXPECT_EQ(e.response()->status, 418);
  }
}

TEST_F(ApiClientTest, ConnectTimeOutAgainstAPortThatNeverAccepts) {
  NeverAcceptingPort silent;
  auto api = makeClient();
  // Shortened so that the test waits 400 ms for the connection to be given up.
  api.client()->setConnectTimeout(std::chrono::milliseconds(400));
  try {
    await(api.client()->get(QStringLiteral("http://127.0.0.1:%1/x").arg(silent.port())));
    FAIL() << "expected a time-out";
  } catch (const TransportException& e) {
    EXPECT_EQ(e.kind(), TransportException::Kind::ConnectionTimeout);
    ErrorHandler handler;
    handler.handle(std::current_exception());
    EXPECT_EQ(handler.failure.message, QStringLiteral("time out, try again late"));
  }
}

TEST_F(ApiClientTest, SlowRepliesAreNotConnectTimeOuts) {
  auto api = makeClient();
  // The limit covers connecting only: the peer accepts at once but answers after 800 ms, well past
  // the 300 ms allowed here.
  api.client()->setConnectTimeout(std::chrono::milliseconds(300));
  market.scriptOnce("/api/v1/slow", {200, R"({"ok":true})", "application/json", std::chrono::milliseconds(800)});
  const auto reply = await(api.client()->get(QStringLiteral("/slow")));
  EXPECT_EQ(reply.status, 200);
}

TEST(ErrorHandlerTest, AnythingElseIsTheDefaultError) {
  ErrorHandler handler;
  handler.handle(std::make_exception_ptr(std::runtime_error("reply lacks a field")));
  EXPECT_EQ(handler.failure.message, QStringLiteral("some thing went wrong, try again later"));
  // An int is not a std::exception, so this needs a catch-all in the handler. The same handler is
  // used again, which shows a second failure can follow a first.
  handler.handle(std::make_exception_ptr(42));
  EXPECT_EQ(handler.failure.message, QStringLiteral("some thing went wrong, try again later"));
}

TEST(TlsTest, SelfSignedCertificateIsRefusedUnlessTrusted) {
  TestPeer secure(TestPeer::Mode::Tls);
  const Endpoints endpoints = Endpoints::forMarketUrl(secure.baseUrl());
  {
    ApiClient api([] { return std::optional<QString>(); }, endpoints);
    try {
      await(api.client()->get(QStringLiteral("/x")));
      FAIL() << "an unknown certificate must be refused";
    } catch (const TransportException& e) {
      EXPECT_EQ(e.kind(), TransportException::Kind::BadCertificate);
    }
  }
  // The order matters: the certificate is set, the client made, and the default emptied before the
  // request. The request still succeeds, so a client takes the list over when it is constructed,
  // and clients made later do not inherit this trust.
  ApiClient::setDefaultTrustedCertificates(QSslCertificate::fromData(secure.certificatePem()));
  ApiClient trusted([] { return std::optional<QString>(); }, endpoints);
  ApiClient::setDefaultTrustedCertificates({});
  EXPECT_EQ(await(trusted.client()->get(QStringLiteral("/x"))).status, 200);
}

}  // namespace
