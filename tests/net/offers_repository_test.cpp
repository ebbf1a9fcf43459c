// The lending offers over loopback HTTP: the market's pages, leasing and stopping an offer by
// id, the user's own pages; the requests as the server sees them and every failure's text.

#include "domain/entities/app_exception.h"
#include "infrastructure/net/api_client.h"
#include "infrastructure/market/lending_calls.h"
#include "infrastructure/repositories/offers_repository.h"
#include "infrastructure/repositories/user_offers_repository.h"
#include "support/failure_text.h"
#include "support/qt_wait.h"
#include "support/test_peer.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <boost/json.hpp>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using test_support::await;
using test_support::failureOf;
using test_support::waitUntil;

namespace json = boost::json;

namespace {

// Nine members, with a null `creation_time`: the row tests rely on both.
const std::string kOffer = R"({"offer_number":12,"id":"of-12","type":"fixed","amount":500,"status":"on_marketplace",
  "rent_time":3600,"annual_rate":7,"total_earnings":1.25,"creation_time":null})";

// The nine members of a market offer and eleven more, twenty in all. The nulls are there on
// purpose, as the rows treat a null differently from column to column.
const std::string kUserOffer = R"({"offer_number":31,"id":"uo-31","type":"flexible","amount":2000,"status":"rented",
  "rent_time":360000,"annual_rate":12.25,"total_earnings":3.5,"creation_time":1714563910123,
  "owner_user_id":77,"rent_user_id":null,"minute_earnings":0.001,"hour_earnings":null,"day_earnings":1.44,
  "current_earnings":2.5,"rent_start_time":null,"cancellation_fee":0.75,"processed_cancel":false,
  "expected_finish_time":null,"cancellation_time":null})";

const std::string kOffersPath = "/marlo-api/marlo/offers";
const std::string kUserOffersPath = "/marlo-api/marlo/user/offers";
// Both prefixes end in a slash, so a test gets the full path by adding the id.
const std::string kLeasePrefix = "/marlo-api/marlo/user/offers/lease/";
const std::string kCancelPrefix = "/marlo-api/marlo/user/offers/cancel/";

// `entry` with its member `key` taken out (the entry is one flat object).
std::string without(const std::string& entry, const std::string& key) {
  json::object o = json::parse(entry).as_object();
  // The other members are copied into a new object in their order; a key that is not there leaves
  // the entry's content as it was.
  json::object kept;
  for (const auto& member : o)
    if (member.key() != key) kept[member.key()] = member.value();
  return json::serialize(kept);
}

// `entry` with its member `key` set to the JSON text `value`.
std::string with(const std::string& entry, const std::string& key, const std::string& value) {
  json::object o = json::parse(entry).as_object();
  // `value` is parsed as JSON, so a text needs its own quotes: R"("rented")" gives a string, while
  // null and 5 give a null and a number.
  o[key] = json::parse(value);
  return json::serialize(o);
}

// `count` and `items` are separate because the count covers the whole market and the list is one
// page: offersPage(250, 100) says 250 and lists 100. The offers are numbered from 0, which lets a
// test check their order.
std::string offersPage(int count, int items, const std::string& entry = kOffer) {
  std::string list;
  for (int i = 0; i < items; ++i) {
    json::object o = json::parse(entry).as_object();
    o["offer_number"] = i;
    // The comma goes before every offer but the first, so zero items give an empty list that is
    // still valid JSON.
    list += (i ? "," : "") + json::serialize(o);
  }
  return R"({"count":)" + std::to_string(count) + R"(,"items":[)" + list + "]}";
}

// The peer comes first because the client is built with its address, and the two repositories come
// last because they are built on the client's gateway.
class OffersRepositoryTest : public ::testing::Test {
 protected:
  TestPeer peer;
  ApiClient api{[] { return std::optional<QString>("tok-1"); }, Endpoints::forMarketUrl(peer.baseUrl())};
  OffersRepository offers{api.gateway()};
  HttpUserOffersRepository userOffers{api.gateway()};

  // The calls follow the current endpoints, not just the address given to the client: once
  // MarketPageTransportFaults moves them to a closed port, the same `offers` object is refused.
  void SetUp() override { Endpoints::setCurrent(Endpoints::forMarketUrl(peer.baseUrl())); }
  void TearDown() override { Endpoints::setCurrent(Endpoints::production()); }

  // Only the token the client adds: the calls carry no body of their own.
  static void expectTokenOnly(const TestPeer::Recorded& request) {
    EXPECT_EQ(request.method, "POST");
    // Both sides are compared as parsed JSON, so spacing does not matter, but an additional member
    // beside the token would fail.
    EXPECT_EQ(json::parse(request.body), json::parse(R"({"token":"tok-1"})")) << request.body;
  }
};

// ---- The market's offers ----

TEST_F(OffersRepositoryTest, MarketPageRequestAndRows) {
  peer.script(kOffersPath, {200, offersPage(250, 100)});
  const OffersFetchResult page = await(offers.fetchOfferRows(200));
  EXPECT_EQ(page.count, 250);
  ASSERT_EQ(page.items.size(), 100u);
  // ASSERT ends the test at the first row out of place, which spares up to a hundred repeated
  // failures.
  for (std::size_t i = 0; i < page.items.size(); ++i) ASSERT_EQ(page.items[i].value("offer_number"), GridValue(std::int64_t(i)));
  const GridRow& first = page.items[0];
  EXPECT_EQ(first.value("id"), GridValue("of-12"));
  EXPECT_EQ(first.value("annual_rate"), GridValue(7.0));
  EXPECT_TRUE(first.value("creation_time").isNull());
  // The null `creation_time` still has its place in the row, so the size is the full nine.
  EXPECT_EQ(first.size(), 9u);

  ASSERT_EQ(peer.requestCount(), 1u);
  const auto request = peer.lastRequest();
  EXPECT_EQ(request.path, kOffersPath);
  // The page size of 100 is added by the repository, and the offset goes out as given, in offers
  // and not in pages.
  EXPECT_EQ(request.query, "limit=100&offset=200");
  expectTokenOnly(request);

  // Replaces the reply scripted above for the same path. A page without offers is a valid result,
  // not a failure.
  peer.script(kOffersPath, {200, R"({"count":0,"items":[]})"});
  const OffersFetchResult empty = await(offers.fetchOfferRows(0));
  EXPECT_EQ(empty.count, 0);
  EXPECT_TRUE(empty.items.empty());
  EXPECT_EQ(peer.lastRequest().query, "limit=100&offset=0");
}

// The texts have two layers: the prefix from the call, then the cause in its own text form. Faults
// inside an offer share one text, while faults of the page name the member at fault. The null id
// sits in the second offer, after a good one, which shows that one bad entry fails the whole page
// instead of being skipped.
TEST_F(OffersRepositoryTest, MarketPageFailures) {
  const std::string prefix = "Exception: Failed to fetch offers: ";
  struct Case {
    const char* name;
    TestPeer::Reply reply;
    std::string expected;  // the whole text
  };
  const std::vector<Case> cases = {
      {"an offer without amount", {200, R"({"count":1,"items":[)" + without(kOffer, "amount") + "]}"}, prefix + "Exception: test"},
      {"an offer with a null id", {200, R"({"count":1,"items":[)" + kOffer + "," + with(kOffer, "id", "null") + "]}"},
       prefix + "Exception: test"},
      {"an offer with a text amount", {200, R"({"count":1,"items":[{"offer_number":1,"id":"x","type":"t","amount":"5","status":"s",
          "rent_time":1,"annual_rate":1,"total_earnings":1}]})"}, prefix + "Exception: test"},
      {"an entry that is no object", {200, R"({"count":1,"items":[7]})"}, prefix + "Exception: test"},
      {"no count", {200, R"({"items":[]})"}, prefix + "Exception: \"count\" is missing"},
      {"null count", {200, R"({"count":null,"items":[]})"}, prefix + "Exception: \"count\" is not an integer"},
      {"text count", {200, R"({"count":"250","items":[]})"}, prefix + "Exception: \"count\" is not an integer"},
      {"no items", {200, R"({"count":0})"}, prefix + "Exception: \"items\" is missing"},
      {"items an object", {200, R"({"count":0,"items":{}})"}, prefix + "Exception: \"items\" is not a list"},
      {"null items", {200, R"({"count":0,"items":null})"}, prefix + "Exception: \"items\" is not a list"},
      {"reply a list", {200, "[]"}, prefix + "Exception: the reply is not an object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    peer.script(kOffersPath, c.reply);
    // `failureOf` gives the text of the exception the call ends with, or "no failure" when it
    // succeeds.
    EXPECT_EQ(failureOf(offers.fetchOfferRows(0)), c.expected);
  }
}

// Transport faults and bad replies: the prefix, then the cause's own text form.
TEST_F(OffersRepositoryTest, MarketPageTransportFaults) {
  int closedPort;
  {
    // Lives just long enough to learn a port number; after the block nothing listens there, and
    // the calls at the end of the test are refused.
    TestPeer gone;
    closedPort = gone.port();
  }
  struct Case {
    const char* name;
    TestPeer::Reply reply;
    std::string text;
    bool exact;  // otherwise the start: the rest is the network library's own wording
  };
  const std::string prefix = "Exception: Failed to fetch offers: ";
  TestPeer::Reply dropped;
  dropped.drop = true;
  // A status or a parse error has wording the test can fix in full. For the dropped connection the
  // prefix and the kind of exception are fixed, and the rest is left open.
  const std::vector<Case> cases = {
      {"server error with text", {500, "internal trouble", "text/plain"}, prefix + "HttpException: the server answered with status 500", true},
      {"unauthorised", {401, R"({"error":"bad token"})"}, prefix + "HttpException: the server answered with status 401", true},
      {"malformed JSON", {200, R"({"count":1,"items":[)"}, prefix + "HttpException: the reply is not valid JSON", true},
      {"dropped connection", dropped, prefix + "HttpException: ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    peer.script(kOffersPath, c.reply);
    const std::string failure = failureOf(offers.fetchOfferRows(0));
    if (c.exact) {
      EXPECT_EQ(failure, c.text);
    } else {
      // `rfind` with position 0 can match at the very start and nowhere else, so this is a "starts
      // with" test.
      EXPECT_EQ(failure.rfind(c.text, 0), 0u) << failure;
      // Strictly longer than the expected start, so an HttpException with an empty text would
      // fail.
      EXPECT_GT(failure.size(), c.text.size()) << "the cause is named";
    }
  }

  // Done after the loop, because from here on the calls no longer reach the scripted peer. Each of
  // the three calls must put its own prefix before the same kind of cause.
  Endpoints::setCurrent(Endpoints::forMarketUrl(QStringLiteral("http://127.0.0.1:%1").arg(closedPort)));
  const std::string refused = failureOf(offers.fetchOfferRows(0));
  EXPECT_EQ(refused.rfind("Exception: Failed to fetch offers: HttpException: ", 0), 0u) << refused;
  const std::string refusedLease = failureOf(offers.leaseOffer("of-12"));
  EXPECT_EQ(refusedLease.rfind("Exception: Failed to lease offer: HttpException: ", 0), 0u) << refusedLease;
  const std::string refusedUser = failureOf(userOffers.fetchUserOfferRows(OfferMode::My, 0));
  EXPECT_EQ(refusedUser.rfind("Exception: Failed to fetch user offers: HttpException: ", 0), 0u) << refusedUser;
}

TEST_F(OffersRepositoryTest, FailureIsAnAppExceptionWithPrefixedMessage) {
  peer.script(kOffersPath, {200, R"({"count":1,"items":[)" + without(kOffer, "amount") + "]}"});
  try {
    await(offers.fetchOfferRows(0));
    FAIL() << "an offer without amount was read";
  } catch (const AppException& e) {
    // `message()` leaves out the outer "Exception: " that `toString()` puts in front; the inner
    // one belongs to the cause and is in both.
    EXPECT_EQ(e.message(), "Failed to fetch offers: Exception: test");
    EXPECT_EQ(e.toString(), "Exception: Failed to fetch offers: Exception: test");
  }
  // The user's offers are read by stricter wording than the market's: the missing member is named,
  // where a market offer gives the same text for whatever is wrong with it.
  peer.script(kUserOffersPath, {200, R"({"items":[)" + without(kUserOffer, "owner_user_id") + "]}"});
  try {
    await(userOffers.fetchUserOfferRows(OfferMode::History, 0));
    FAIL() << "a user offer without owner was read";
  } catch (const AppException& e) {
    EXPECT_EQ(e.message(), "Failed to fetch user offers: Exception: \"owner_user_id\" is missing");
  }
}

// ---- Leasing and stopping an offer ----

TEST_F(OffersRepositoryTest, LeaseAndCancelPostToTheIdOnce) {
  struct Action {
    const char* name;
    std::string prefix;
    bool lease;
  };
  for (const Action& a : {Action{"lease", kLeasePrefix, true}, Action{"cancel", kCancelPrefix, false}}) {
    SCOPED_TRACE(a.name);
    // Resets the record of requests, so that the count of 1 below speaks for this action alone.
    peer.clear();
    peer.script(a.prefix + "of-12", {200, kOffer});
    ActionOutcome outcome;
    if (a.lease) outcome = await(offers.leaseOffer("of-12"));
    else outcome = await(offers.cancelOffer("of-12"));
    EXPECT_TRUE(outcome.done());
    // The offer in the reply could be read, so its answer was enough and the user's offers were
    // not consulted; the single request below confirms it.
    EXPECT_FALSE(outcome.checked);
    ASSERT_EQ(peer.requestCount(), 1u);
    const auto request = peer.lastRequest();
    EXPECT_EQ(request.path, a.prefix + "of-12");
    EXPECT_EQ(request.query, "");
    expectTokenOnly(request);
  }
}

TEST_F(OffersRepositoryTest, LeaseAndCancelFailures) {
  struct Case {
    const char* name;
    TestPeer::Reply reply;
    std::string cause;  // the whole text after the prefix, or the start of it for transport faults
    bool exact;
  };
  // An answer of 200 that cannot be read may mean the marketplace acted: that is told from the
  // user's offers (LostAnswersAreToldFromTheUsersOffers). A refusal is a failure.
  const std::vector<Case> cases = {
      {"service error", {500, "no such offer", "text/plain"}, "HttpException: ", false},
      {"unauthorised", {401, R"({"error":"bad token"})"}, "HttpException: ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both paths get the reply before either call is made, so lease and cancel meet the same
    // failure and differ in their prefix alone.
    peer.script(kLeasePrefix + "of-12", c.reply);
    peer.script(kCancelPrefix + "of-12", c.reply);
    const std::string lease = failureOf(offers.leaseOffer("of-12"));
    const std::string cancel = failureOf(offers.cancelOffer("of-12"));
    const std::string leaseStart = "Exception: Failed to lease offer: " + c.cause;
    const std::string cancelStart = "Exception: Failed to cancel offer: " + c.cause;
    if (c.exact) {
      EXPECT_EQ(lease, leaseStart);
      EXPECT_EQ(cancel, cancelStart);
    } else {
      EXPECT_EQ(lease.rfind(leaseStart, 0), 0u) << lease;
      EXPECT_EQ(cancel.rfind(cancelStart, 0), 0u) << cancel;
    }
  }
}

// The same list means opposite things for the two actions. An empty one says that a lease did not
// happen (Refused) but that a stop did (Done); the offer still being listed says the reverse. A
// list that cannot be read settles neither, which gives Unknown.
TEST_F(OffersRepositoryTest, LostAnswersAreToldFromTheUsersOffers) {
  struct Case {
    const char* name;
    bool lease;
    std::string userOffers;  // what the user's current offers show afterwards
    ActionOutcome::Result result;
  };
  // The user offer carries the id "uo-31"; it has to become "of-12", the id acted on, for the
  // check to find it.
  const std::string mine = with(kUserOffer, "id", R"("of-12")");
  const std::string rented = R"({"count":1,"items":[)" + with(mine, "status", R"("rented")") + "]}";
  const std::string onMarket = R"({"count":1,"items":[)" + with(mine, "status", R"("on_marketplace")") + "]}";
  const std::string none = R"({"count":0,"items":[]})";
  const std::vector<Case> cases = {
      {"leased", true, rented, ActionOutcome::Result::Done},
      {"not leased", true, none, ActionOutcome::Result::Refused},
      {"stopped", false, none, ActionOutcome::Result::Done},
      {"not stopped", false, onMarket, ActionOutcome::Result::Refused},
      {"offers unreadable", true, "[1]", ActionOutcome::Result::Unknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    peer.clear();
    // A 200 whose offer cannot be read: the marketplace may have acted.
    peer.script((c.lease ? kLeasePrefix : kCancelPrefix) + "of-12", {200, without(kOffer, "status")});
    // This is the second reply the call needs: the action's own answer is unreadable, so the
    // repository goes on to this path.
    peer.script(kUserOffersPath, {200, c.userOffers});
    QStringList told;
    const ActionProgress progress = [&told](const QString& text) { told << text; };
    ActionOutcome outcome;
    if (c.lease) outcome = await(offers.leaseOffer("of-12", progress));
    else outcome = await(offers.cancelOffer("of-12", progress));
    EXPECT_EQ(outcome.result, c.result) << outcome.message.toStdString();
    EXPECT_TRUE(outcome.checked);
    // One text for the check, also when the check itself fails.
    EXPECT_EQ(told.size(), 1);
  }
}

// Ids that would point elsewhere if sent as they are reach the server as the one last segment.
TEST_F(OffersRepositoryTest, AnyIdStaysOneSegmentWithItsText) {
  const std::vector<std::string> ids = {"a/b", "../x", "../../offers", "?q=1", "#f", "%2F", "%2e%2e", "two words",
                                        "é€😀", "a\\b", "a;b", "a+b", "...", "x/..", "./", "a&b=c"};
  // Sixteen ids, each leased and cancelled, as the two calls have separate prefixes.
  for (const bool lease : {true, false}) {
    for (const std::string& id : ids) {
      SCOPED_TRACE(std::string(lease ? "lease " : "cancel ") + id);
      const std::string path = (lease ? kLeasePrefix : kCancelPrefix) + id;
      peer.clear();
      // The script waits at the path with the id unchanged. Sent without encoding, "?q=1" would
      // arrive as a path ending in "lease/" with the query "q=1", and "a/b" would be two segments.
      peer.script(path, {200, kOffer});
      const QString qid = QString::fromStdString(id);
      const std::string failure = lease ? failureOf(offers.leaseOffer(qid)) : failureOf(offers.cancelOffer(qid));
      EXPECT_EQ(failure, "no failure");
      ASSERT_EQ(peer.requestCount(), 1u);
      const auto request = peer.lastRequest();
      // An id that already looks encoded has to survive too: "%2F" must come back as those three
      // characters and not as a slash.
      EXPECT_EQ(request.path, path) << "decoded by the server, the path ends in the id as given";
      EXPECT_EQ(request.query, "");
    }
  }
}

// The server above shows the path decoded; here the request line itself shows the id is one
// encoded segment, so "a/b" is no sub-folder on servers that route by raw path.
TEST_F(OffersRepositoryTest, TheRequestLineCarriesTheIdEncoded) {
  // A bare socket server, because a parsed request no longer shows how the path was written on the
  // wire.
  QTcpServer raw;
  ASSERT_TRUE(raw.listen(QHostAddress::LocalHost));
  QByteArray requestLine;
  QObject::connect(&raw, &QTcpServer::newConnection, [&] {
    QTcpSocket* socket = raw.nextPendingConnection();
    // Frees the socket once the client has gone; otherwise each case's socket would stay until the
    // server is destroyed.
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // `socket` is a local of the outer handler, which has returned by the time data arrives, so it
    // is captured by value. The references are to locals of the test, which stay alive through all
    // the calls.
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [&, socket] {
      // Read the whole request before answering: closing with unread bytes resets the
      // connection, and the client could lose the answer.
      const QByteArray seen = socket->property("seen").toByteArray() + socket->readAll();
      // A request may come in several pieces, each with its own signal, so what has arrived so far
      // is kept on the socket itself.
      socket->setProperty("seen", seen);
      // The blank line ends the header; until it has arrived the length of the body is not known
      // and the handler waits for more.
      const qsizetype headerEnd = seen.indexOf("\r\n\r\n");
      if (headerEnd < 0) return;
      const QByteArray header = seen.left(headerEnd).toLower();
      const qsizetype lengthAt = header.indexOf("content-length:");
      // The name with its colon is 15 characters long. From "content-length: 17" the rest is "
      // 17", cut at the line end and trimmed to 17. Without such a header the body counts as
      // empty. The header was put in lower case first, as header names may be written in either
      // case.
      const qsizetype length = lengthAt < 0 ? 0 : header.mid(lengthAt + 15).split('\r').first().trimmed().toLongLong();
      // The request is whole at header + 4 + body: with a header of 200 bytes and a body of 17,
      // that is 221 bytes, the 4 being the blank line's two line ends. The flag prevents a second
      // reply if the signal comes again.
      if (seen.size() < headerEnd + 4 + length || socket->property("answered").toBool()) return;
      socket->setProperty("answered", true);
      // Cut from the bytes as they came, not from the lower-case copy, so the "%2F" in the path
      // keeps its capitals for the comparison.
      requestLine = seen.left(seen.indexOf("\r\n"));
      const QByteArray body = QByteArray::fromStdString(kOffer);
      socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                    QByteArray::number(body.size()) + "\r\n\r\n" + body);
      // Qt sends what is still waiting to be written before it closes, so the reply is not cut
      // short.
      socket->disconnectFromHost();
    });
  });
  const QString base = QStringLiteral("http://127.0.0.1:%1").arg(raw.serverPort());
  // Has to move along with the new client, since the calls follow the current endpoints; TearDown
  // puts them back.
  Endpoints::setCurrent(Endpoints::forMarketUrl(base));
  ApiClient rawApi{[] { return std::optional<QString>("tok-1"); }, Endpoints::forMarketUrl(base)};
  OffersRepository rawOffers{rawApi.gateway()};

  struct Case {
    const char* id;
    const char* segment;
  };
  // The percent sign is itself encoded, so "%2F" goes out as "%252F" and decodes back to the id.
  // "é" is two bytes in UTF-8 and becomes two escapes. Three dots stay as they are, for a dot
  // needs no encoding and "..." has no special meaning in a path.
  const std::vector<Case> cases = {
      {"a/b", "a%2Fb"},     {"../x", "..%2Fx"},     {"?q=1", "%3Fq%3D1"}, {"#f", "%23f"},
      {"%2F", "%252F"},     {"two words", "two%20words"}, {"é", "%C3%A9"},  {"...", "..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // Without this, a case that sent nothing could be compared with the line left by the case
    // before it.
    requestLine.clear();
    const std::string failure = failureOf(rawOffers.cancelOffer(QString::fromUtf8(c.id)));
    EXPECT_EQ(failure, "no failure");
    EXPECT_EQ(requestLine.toStdString(), "POST " + kCancelPrefix + c.segment + " HTTP/1.1");
  }
}

// Encoding cannot help these three: an empty id leaves the bare prefix, and "." and ".." consist
// of characters that stay as they are, yet mean "here" and "one level up" in a path.
TEST_F(OffersRepositoryTest, DotAndEmptyIdsAreRefusedWithoutARequest) {
  for (const char* id : {"", ".", ".."}) {
    SCOPED_TRACE(std::string("id \"") + id + "\"");
    peer.clear();
    const std::string lease = failureOf(offers.leaseOffer(QString::fromLatin1(id)));
    const std::string cancel = failureOf(offers.cancelOffer(QString::fromLatin1(id)));
    // The second "Exception: ", where a transport fault would have "HttpException: ", shows that
    // the id was rejected and not a reply.
    EXPECT_EQ(lease.rfind("Exception: Failed to lease offer: Exception: ", 0), 0u) << lease;
    EXPECT_EQ(cancel.rfind("Exception: Failed to cancel offer: Exception: ", 0), 0u) << cancel;
    // Read after both calls, so neither the lease nor the cancel sent anything.
    EXPECT_EQ(peer.requestCount(), 0u);
  }
}

TEST(OfferPath, EncodedIdAfterThePrefix) {
  EXPECT_EQ(lending_calls::pathWithId("/p/", "of-12"), "/p/of-12");
  EXPECT_EQ(lending_calls::pathWithId("/p/", "a/b"), "/p/a%2Fb");
  EXPECT_EQ(lending_calls::pathWithId("/p/", "../x"), "/p/..%2Fx");
  EXPECT_EQ(lending_calls::pathWithId("/p/", "a b?c#d"), "/p/a%20b%3Fc%23d");
  // Letters, digits and the marks ~ _ . - are unreserved in URLs and pass through unchanged.
  EXPECT_EQ(lending_calls::pathWithId("/p/", "~a_b.c-d"), "/p/~a_b.c-d");
  // Called directly, the function throws the cause itself; the repository's calls add the "Failed
  // to …" prefix to it.
  for (const char* id : {"", ".", ".."}) EXPECT_THROW(lending_calls::pathWithId("/p/", QString::fromLatin1(id)), std::exception) << id;
}

// ---- The user's own offers ----

TEST_F(OffersRepositoryTest, UserPageRequestPerMode) {
  const std::string page = R"({"count":7,"items":[)" + kUserOffer + "]}";
  peer.script(kUserOffersPath, {200, page});
  struct Case {
    OfferMode mode;
    std::int64_t offset;
    const char* query;
  };
  // The page size is 5 here, against 100 for the market. My and Rented send the same form of
  // query, so the server does not learn which of them was asked for; History alone adds
  // `offers_type`.
  const std::vector<Case> cases = {
      {OfferMode::My, 0, "limit=5&offset=0"},
      {OfferMode::Rented, 10, "limit=5&offset=10"},
      {OfferMode::History, 5, "limit=5&offset=5&offers_type=history"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    // Drops the requests recorded so far, while the page scripted before the loop goes on
    // answering in each round.
    peer.clear();
    const UserOffersFetchResult result = await(userOffers.fetchUserOfferRows(c.mode, c.offset));
    EXPECT_EQ(result.count, 7);
    ASSERT_EQ(result.items.size(), 1u);
    ASSERT_EQ(peer.requestCount(), 1u);
    const auto request = peer.lastRequest();
    EXPECT_EQ(request.path, kUserOffersPath);
    EXPECT_EQ(request.query, c.query);
    expectTokenOnly(request);
  }
}

TEST_F(OffersRepositoryTest, UserPageRows) {
  // The second offer differs in its id and in having a renter, so one page shows both forms of
  // `rent_user_id`.
  peer.script(kUserOffersPath, {200, R"({"count":2,"items":[)" + kUserOffer + "," +
                                         with(with(kUserOffer, "id", R"("uo-32")"), "rent_user_id", "5") + "]}"});
  const UserOffersFetchResult result = await(userOffers.fetchUserOfferRows(OfferMode::Rented, 0));
  EXPECT_EQ(result.count, 2);
  ASSERT_EQ(result.items.size(), 2u);
  const GridRow& first = result.items[0];
  EXPECT_EQ(first.value("id"), GridValue("uo-31"));
  // Nulls are not treated alike: a missing renter reads "N/A", a missing start time is an empty
  // text, and missing hourly earnings stay null.
  EXPECT_EQ(first.value("rent_user_id"), GridValue("N/A"));
  EXPECT_EQ(first.value("minute_earnings"), GridValue(0.001));
  EXPECT_TRUE(first.value("hour_earnings").isNull());
  // 360000 seconds / 3600 = 100 hours; the hours run on past 24 instead of turning into days.
  EXPECT_EQ(first.value("rent_time"), GridValue("100:00:00"));
  EXPECT_EQ(first.value("rent_start_time"), GridValue(""));
  EXPECT_EQ(first.value("processed_cancel"), GridValue(false));
  EXPECT_EQ(first.size(), 20u);
  EXPECT_EQ(result.items[1].value("id"), GridValue("uo-32"));
  // A renter who is there stays a number, so this column can hold both texts and integers.
  EXPECT_EQ(result.items[1].value("rent_user_id"), GridValue(std::int64_t{5})) << result.items[1].value("rent_user_id").textForm().toStdString();
}

// More lenient than the market's page, where a missing or null count is a failure: here both read
// as 0 and the items still decide the rows.
TEST_F(OffersRepositoryTest, UserPageCountMayBeMissing) {
  for (const char* page : {R"({"items":[]})", R"({"count":null,"items":[]})"}) {
    SCOPED_TRACE(page);
    peer.script(kUserOffersPath, {200, page});
    const UserOffersFetchResult result = await(userOffers.fetchUserOfferRows(OfferMode::My, 0));
    EXPECT_EQ(result.count, 0);
    EXPECT_TRUE(result.items.empty());
  }
}

TEST_F(OffersRepositoryTest, UserPageFailures) {
  const std::string prefix = "Exception: Failed to fetch user offers: ";
  struct Case {
    const char* name;
    TestPeer::Reply reply;
    std::string expected;
    bool exact;
  };
  TestPeer::Reply dropped;
  dropped.drop = true;
  // The leniency about the count ends at null: "7" is not converted and 7.5 is not rounded. For
  // malformed JSON the prefix alone is fixed, and the wording of the cause is left open.
  const std::vector<Case> cases = {
      {"text count", {200, R"({"count":"7","items":[]})"}, prefix + "Exception: \"count\" is not an integer", true},
      {"fractional count", {200, R"({"count":7.5,"items":[]})"}, prefix + "Exception: \"count\" is not an integer", true},
      {"no items", {200, R"({"count":1})"}, prefix + "Exception: \"items\" is missing", true},
      {"items a text", {200, R"({"count":1,"items":"none"})"}, prefix + "Exception: \"items\" is not a list", true},
      {"offer without amount", {200, R"({"items":[)" + without(kUserOffer, "amount") + "]}"},
       prefix + "Exception: \"amount\" is missing", true},
      {"text processed_cancel", {200, R"({"items":[)" + with(kUserOffer, "processed_cancel", R"("no")") + "]}"},
       prefix + "Exception: \"processed_cancel\" is not a boolean", true},
      {"reply a number", {200, "5"}, prefix + "Exception: the reply is not an object", true},
      {"server error with text", {500, "internal trouble", "text/plain"}, prefix + "HttpException: ", false},
      {"unauthorised", {401, R"({"error":"bad token"})"}, prefix + "HttpException: ", false},
      {"malformed JSON", {200, R"({"items":[)"}, prefix, false},
      {"dropped connection", dropped, prefix + "HttpException: ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    peer.script(kUserOffersPath, c.reply);
    // One script serves both requests. My and History differ in their query, so this shows that
    // the failure text does not depend on the mode.
    for (const OfferMode mode : {OfferMode::My, OfferMode::History}) {
      const std::string failure = failureOf(userOffers.fetchUserOfferRows(mode, 0));
      if (c.exact) EXPECT_EQ(failure, c.expected);
      else EXPECT_EQ(failure.rfind(c.expected, 0), 0u) << failure;
    }
  }
}

}  // namespace
