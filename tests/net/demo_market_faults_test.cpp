// The demo marketplace's faults on demand: scripted status, body, delay and dropped connection.
#include "route_kit.h"
#include "support/demo_market_harness.h"

#include <chrono>
#include <sstream>
#include <vector>

using namespace demo_market_test;

// Posts fault scripts to the demo marketplace's control endpoint and checks that later requests
// meet them and that normal service then returns. A script names a path, optionally a method, and
// what goes wrong; it stays in the server's list until it is used up, deleted or reset, so a test
// must mind what earlier steps left there. Ordinary requests go through the Harness. A
// RawConnection takes over where the exact bytes matter, as with several requests on one
// connection or replies cut partway.
TEST(DemoMarketFaults, StatusAndBodyForTheNextRequestsOnly) {
  Harness h;
  const std::string token = h.signIn();
  const Reply added = h.post("/__control/faults", json::object{{"path", "/webapi/balances"}, {"status", 500}, {"body", "plain failure"},
                                                               {"content_type", "text/plain"}, {"count", 2}});
  ASSERT_EQ(added.status, 200) << added.body;
  for (int i = 0; i < 2; ++i) {
    const Reply r = h.web("/webapi/balances", token);
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, "plain failure");
    EXPECT_EQ(r.contentType, "text/plain");
  }
  // The count of 2 was used up by the loop, so the third request is served normally.
  EXPECT_EQ(h.web("/webapi/balances", token).status, 200);
  // Other paths are untouched; the default body is a JSON error.
  h.post("/__control/faults", json::object{{"path", "/webapi/marketplace/*"}, {"status", 503}});
  // The trailing * matches by prefix: balances lies outside /webapi/marketplace/ and must not use
  // up the script meant for orders.
  EXPECT_EQ(h.web("/webapi/balances", token).status, 200);
  const Reply r = h.web("/webapi/marketplace/orders", token);
  EXPECT_EQ(r.status, 503);
  EXPECT_TRUE(r.object().contains("error"));
  // An empty body stays empty.
  h.post("/__control/faults", json::object{{"path", "/webapi/balances"}, {"status", 500}, {"body", ""}});
  // An empty body in the script differs from none at all, which gave the JSON error above.
  const Reply empty = h.web("/webapi/balances", token);
  EXPECT_EQ(empty.status, 500);
  EXPECT_EQ(empty.body, "");
}

TEST(DemoMarketFaults, DelayAndDrop) {
  Harness h;
  const std::string token = h.signIn();
  h.post("/__control/faults", json::object{{"path", "/webapi/balances"}, {"delay_ms", 300}});
  // Started after the sign-in and the scripting, so that only the delayed request is timed.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(h.web("/webapi/balances", token).status, 200);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));

  h.post("/__control/faults", json::object{{"path", "/webapi/balances"}, {"drop", true}});
  const Reply dropped = h.web("/webapi/balances", token);
  EXPECT_EQ(dropped.status, 0);  // no reply at all
  // The script gave no count and is used up by one request, so this one gets through.
  EXPECT_EQ(h.web("/webapi/balances", token).status, 200);

  // Drop on a GET whose body the server reads itself, and on the snapshot.
  h.post("/__control/faults", json::object{{"path", "/v1/*"}, {"drop", true}, {"method", "GET"}});
  EXPECT_EQ(h.get("/v1/get_flashbid", h.v1Key()).status, 0);
  EXPECT_EQ(h.get("/v1/get_flashbid", h.v1Key()).status, 200);
}

TEST(DemoMarketFaults, ListClearResetAndBadScripts) {
  Harness h;
  const std::string token = h.signIn();
  // An array adds several scripts in one call. Neither path is requested here, so both must still
  // be listed afterwards.
  h.post("/__control/faults", json::value(json::array{json::object{{"path", "/a"}, {"status", 500}, {"count", -1}},
                                                       json::object{{"path", "/b"}, {"delay_ms", 5}}}));
  EXPECT_EQ(h.get("/__control/faults").at("faults").as_array().size(), 2u);
  EXPECT_EQ(h.toReply(h.client()->Delete("/__control/faults")).status, 200);
  EXPECT_TRUE(h.get("/__control/faults").at("faults").as_array().empty());
  // In turn: no path, a path without any fault, a path without its leading slash, a status outside
  // HTTP's range, a drop that is not a boolean, an entry that is not an object, and broken JSON.
  for (const std::string bad : {"{}", "{\"path\": \"/x\"}", "{\"path\": \"x\", \"status\": 500}",
                                "{\"path\": \"/x\", \"status\": 42}", "{\"path\": \"/x\", \"drop\": 1}", "[5]", "{"}) {
    const Reply r = h.post("/__control/faults", bad);
    EXPECT_EQ(r.status, 400) << bad;
    EXPECT_TRUE(r.object().contains("error")) << bad;
  }
  // Reset brings back the seeded marketplace; the session survives it.
  const auto offers = asInt(h.web("/marlo-api/marlo/offers", token).at("count"));
  // Copies the offer out of the reply, which is a temporary that ends with this statement.
  const auto first = h.web("/marlo-api/marlo/offers", token).at("items").as_array()[0].as_object();
  h.web("/marlo-api/marlo/user/offers/lease/" + std::string(first.at("id").as_string()), token);
  // Leasing takes the offer off the list; this change to the data is what the reset has to undo.
  EXPECT_EQ(asInt(h.web("/marlo-api/marlo/offers", token).at("count")), offers - 1);
  // Left waiting on purpose: if the reset did not clear scripts too, the last request of this test
  // would get a 500.
  h.post("/__control/faults", json::object{{"path", "/webapi/balances"}, {"status", 500}});
  EXPECT_EQ(h.post("/__control/reset", std::string()).status, 200);
  EXPECT_EQ(asInt(h.web("/marlo-api/marlo/offers", token).at("count")), offers);
  EXPECT_EQ(h.web("/webapi/balances", token).status, 200);
}

TEST(DemoMarketFaults, LatencySettingDelaysEveryReply) {
  auto settings = testSettings(50);
  // Set before the Harness starts the server, and applied without any fault script.
  settings.latencyMs = 150;
  Harness h(settings);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(h.get("/account").status, 200);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
}

TEST(DemoMarketFaults, ControlEndpointIsForLoopbackCallersOnly) {
  EXPECT_TRUE(sim::route_kit::isLoopback("127.0.0.1"));
  // The whole 127 block is loopback, not just its first address.
  EXPECT_TRUE(sim::route_kit::isLoopback("127.3.2.1"));
  EXPECT_TRUE(sim::route_kit::isLoopback("::1"));
  // An IPv4 caller can show up in IPv6-mapped form, so the embedded address decides: this one is
  // loopback, while the mapped private address below is not.
  EXPECT_TRUE(sim::route_kit::isLoopback("::ffff:127.0.0.1"));
  EXPECT_FALSE(sim::route_kit::isLoopback("192.168.1.5"));
  EXPECT_FALSE(sim::route_kit::isLoopback("10.0.0.1"));
  EXPECT_FALSE(sim::route_kit::isLoopback("::ffff:10.0.0.1"));
  // A caller whose address is not known counts as an outsider.
  EXPECT_FALSE(sim::route_kit::isLoopback(""));
}

// Whatever the first request on a kept-alive connection meets (a scripted fault, a missing route,
// a refusal), its body is taken off the connection, so the next request there is read as sent.
TEST(DemoMarketFaults, NextRequestOnTheSameConnectionIsReadAsSent) {
  Harness h;
  const std::string token = h.signIn();
  const std::string tokenBody = "{\"token\":\"" + token + "\"}";
  // Written by hand as two chunks, so that the body's end is known from the chunk framing and not
  // from a Content-Length.
  std::string chunked = "POST /webapi/balances HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                        "Transfer-Encoding: chunked\r\n\r\n";
  chunked += "5\r\n" + tokenBody.substr(0, 5) + "\r\n";
  // Chunk sizes are hexadecimal: 42 remaining bytes would be announced as 2a. The first chunk took
  // 5 bytes, hence the subtraction.
  chunked += [&] { std::ostringstream hex; hex << std::hex << tokenBody.size() - 5; return hex.str(); }();
  chunked += "\r\n" + tokenBody.substr(5) + "\r\n0\r\n\r\n";
  struct Case {
    const char* what;
    std::string fault;  // the control endpoint's JSON, or empty
    std::string first;  // the first request's bytes
    int status;         // what the first request gets
  };
  // Each first request ends on a different route through the server, with a body the handler might
  // never look at. A body left unread would be taken for the start of the next request.
  const std::vector<Case> cases = {
      {"status fault", R"({"path": "/webapi/balances", "status": 500})", rawRequest("POST", "/webapi/balances", tokenBody), 500},
      {"body fault", R"({"path": "/webapi/balances", "body": "plain", "content_type": "text/plain"})",
       rawRequest("POST", "/webapi/balances", tokenBody), 200},
      {"delay fault", R"({"path": "/webapi/balances", "delay_ms": 20})", rawRequest("POST", "/webapi/balances", tokenBody), 200},
      {"fault on a GET with a body", R"({"path": "/webapi/mc_data", "method": "GET", "status": 503})",
       rawRequest("GET", "/webapi/mc_data", tokenBody), 503},
      {"fault on a POST that waits for 100 Continue", R"({"path": "/webapi/balances", "status": 502})",
       rawRequest("POST", "/webapi/balances", tokenBody, "Expect: 100-continue\r\n"), 502},
      {"fault on a chunked POST", R"({"path": "/webapi/balances", "status": 500})", chunked, 500},
      {"unknown path", "", rawRequest("POST", "/webapi/nowhere", tokenBody), 404},
      {"unknown path, GET with a body", "", rawRequest("GET", "/webapi/nowhere", tokenBody), 404},
      {"method without routes", "", rawRequest("OPTIONS", "/webapi/balances", tokenBody), 404},
      {"refused token", "", rawRequest("POST", "/webapi/balances", "{\"token\":\"wrong\"}"), 401},
      {"refused fault script", "", rawRequest("POST", "/__control/faults", R"({"path": "no-slash", "status": 500})"), 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.fault.empty()) {
      // The script goes in over the harness, so the request sent below is the first one on its own
      // connection.
      ASSERT_EQ(h.post("/__control/faults", c.fault).status, 200);
    }
    RawConnection connection(h.market().port());
    ASSERT_TRUE(connection.send(c.first));
    const auto first = connection.reply();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, c.status) << first->body;
    // Same connection, now without a fault. The token travels in the body, so a 200 with wallets
    // shows that both head and body were read from the right place.
    ASSERT_TRUE(connection.send(rawRequest("POST", "/webapi/balances", tokenBody)));
    const auto second = connection.reply();
    ASSERT_TRUE(second) << "no reply to the second request";
    EXPECT_EQ(second->status, 200) << second->body;
    EXPECT_NE(second->body.find("\"wallets\""), std::string::npos) << second->body;
    // Removes a script that its case may not have used up, so it cannot hit the next case.
    h.toReply(h.client()->Delete("/__control/faults"));
  }
}

namespace {

// The head of a reply read off a raw connection, and the Content-Length it announces.
struct ReplyHead {
  std::string text;
  std::size_t contentLength = 0;
};

// Reads one byte at a time up to the blank line, so that no body byte is swallowed and the caller
// can count the body exactly. Gives nothing if the bytes stop coming or the head has no
// Content-Length.
std::optional<ReplyHead> readHead(RawConnection& connection) {
  std::string head;
  while (head.find("\r\n\r\n") == std::string::npos) {
    const std::string byte = connection.receive(std::chrono::seconds(10), 1);
    if (byte.empty()) return std::nullopt;
    head += byte;
  }
  // Only the head is filled in, to borrow the header lookup of RawReply.
  RawConnection::RawReply parsed;
  parsed.head = head;
  const std::string length = parsed.header("Content-Length");
  // std::stoul throws on empty text, so a missing header has to be caught first.
  if (length.empty()) return std::nullopt;
  return ReplyHead{head, std::stoul(length)};
}

}  // namespace

// A reply cut after its head and part of its body: the head announces the whole body, then the
// connection falls silent (until the client leaves, or for stall_ms) or is closed.
TEST(DemoMarketFaults, RepliesCutAfterTheirHead) {
  auto settings = testSettings(300);
  settings.threads = 1;  // a stall that outlived its client would keep every later request waiting
  Harness h(settings);
  const std::string token = h.signIn();
  const std::string tokenBody = "{\"token\":\"" + token + "\"}";
  // Taken from an uncut reply before any fault is set; the cut ones must announce this same length
  // although fewer bytes follow.
  const std::size_t balancesLength = h.web("/webapi/balances", token).body.size();
  struct Case {
    const char* what;
    std::string fault;
    std::string path;
    std::size_t bodyLength;  // what the head announces
    std::size_t sent;        // the body bytes that arrive
    bool stall;              // silence (true) or a closed connection
  };
  // For the scripted reply the head announces its own 10 bytes and 4 arrive. The servers feed's
  // length is not fixed here, so 0 skips the exact comparison.
  const std::vector<Case> cases = {
      {"stall before the body", R"({"path": "/webapi/balances", "stall_after_bytes": 0})", "/webapi/balances", balancesLength, 0, true},
      {"stall mid-body", R"({"path": "/webapi/balances", "stall_after_bytes": 12})", "/webapi/balances", balancesLength, 12, true},
      {"drop before the body", R"({"path": "/webapi/balances", "drop_after_bytes": 0})", "/webapi/balances", balancesLength, 0, false},
      {"drop mid-body", R"({"path": "/webapi/balances", "drop_after_bytes": 12})", "/webapi/balances", balancesLength, 12, false},
      {"scripted reply, stalled", R"({"path": "/webapi/balances", "status": 502, "body": "0123456789", "stall_after_bytes": 4})",
       "/webapi/balances", 10, 4, true},
      {"servers feed dropped mid-body", R"({"path": "/webapi/marketplace/servers", "drop_after_bytes": 150000})",
       "/webapi/marketplace/servers", 0, 150000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(h.post("/__control/faults", c.fault).status, 200);
    {
      // The inner block closes this connection before the request that follows it. With a single
      // server thread, that request is answered only if the stall ends when its client leaves.
      RawConnection connection(h.market().port());
      ASSERT_TRUE(connection.send(rawRequest("POST", c.path, tokenBody)));
      const auto head = readHead(connection);
      ASSERT_TRUE(head) << "no head";
      if (c.bodyLength > 0) {
        EXPECT_EQ(head->contentLength, c.bodyLength) << head->text;
      }
      // Holds for every case, and is the only length check for the servers feed: its full reply
      // must be longer than the 150000 bytes let through.
      EXPECT_GT(head->contentLength, c.sent) << head->text;
      // A stalled connection never signals its end, so the wait is kept to 400 ms; a dropped one
      // gets up to 10 s to deliver its bytes.
      const std::string body = connection.receive(std::chrono::milliseconds(c.stall ? 400 : 10000));
      EXPECT_EQ(body.size(), c.sent);
      // The two faults differ here: a stalled connection must still be open after 300 ms, while a
      // dropped one must be closed within 5 s.
      EXPECT_EQ(connection.closedByPeer(std::chrono::milliseconds(c.stall ? 300 : 5000)), !c.stall);
    }  // the client leaves
    EXPECT_EQ(h.web("/webapi/balances", token).status, 200);
  }

  // A stall ends after stall_ms even while the client waits; the connection closes then.
  ASSERT_EQ(h.post("/__control/faults", std::string(R"({"path": "/webapi/balances", "stall_after_bytes": 3, "stall_ms": 300})")).status, 200);
  RawConnection connection(h.market().port());
  // Taken before the request is sent, so the time measured at the end includes the whole stall of
  // 300 ms.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(connection.send(rawRequest("POST", "/webapi/balances", tokenBody)));
  ASSERT_TRUE(readHead(connection));
  // The wait of 100 ms is shorter than the stall, so the three bytes are counted while the server
  // is still silent.
  EXPECT_EQ(connection.receive(std::chrono::milliseconds(100)).size(), 3u);
  EXPECT_TRUE(connection.closedByPeer(std::chrono::seconds(10)));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  EXPECT_EQ(h.web("/webapi/balances", token).status, 200);
}

TEST(DemoMarketFaults, CutRepliesAreListedAndCheckedWhenScripted) {
  Harness h;
  const Reply added = h.post("/__control/faults", std::string(R"({"path": "/webapi/*", "stall_after_bytes": 7, "count": -1})"));
  ASSERT_EQ(added.status, 200) << added.body;
  // Kept in a variable because listed below refers into its JSON.
  const Reply faults = h.get("/__control/faults");
  const auto& listed = faults.at("faults").as_array().at(0).as_object();
  EXPECT_EQ(asInt(listed.at("stall_after_bytes")), 7);
  // The script did not set stall_ms, so this is the default: 600000 ms, or ten minutes.
  EXPECT_EQ(asInt(listed.at("stall_ms")), 600000);
  // Besides negative, mistyped and zero values, this refuses contradictions: two ways of cutting
  // one reply, a full drop with a partial one, and a stall_ms with no stall to time.
  for (const std::string bad : {R"({"path": "/x", "stall_after_bytes": -1})", R"({"path": "/x", "drop_after_bytes": "5"})",
                                R"({"path": "/x", "stall_after_bytes": 1, "drop_after_bytes": 1})",
                                R"({"path": "/x", "drop": true, "drop_after_bytes": 1})",
                                R"({"path": "/x", "stall_after_bytes": 1, "stall_ms": 0})",
                                R"({"path": "/x", "status": 500, "stall_ms": 10})"}) {
    const Reply r = h.post("/__control/faults", bad);
    EXPECT_EQ(r.status, 400) << bad;
    EXPECT_TRUE(r.json.is_object() && r.object().contains("error")) << bad;
  }
}

namespace {

TEST(DemoMarketFaults, AScriptedRedirectCarriesItsLocation) {
  Harness h;
  const Reply added = h.post("/__control/faults", json::object{{"path", "/webapi/balances"}, {"status", 307}, {"body", ""},
                                                              {"location", "http://127.0.0.1:9/webapi/balances"}});
  ASSERT_EQ(added.status, 200) << added.body;
  EXPECT_EQ(h.get("/__control/faults").at("faults").as_array().at(0).at("location").as_string(), "http://127.0.0.1:9/webapi/balances");
  // Sent through the client itself because the test needs the reply's headers. The body has no
  // token, yet the answer is 307 and not 401, so the fault comes before the token check.
  const auto reply = h.client()->Post("/webapi/balances", "{}", "application/json");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 307);
  EXPECT_EQ(reply->get_header_value("Location"), "http://127.0.0.1:9/webapi/balances");
  // A header value holds one line: anything else would let a script add headers of its own.
  for (const std::string bad : {R"({"path": "/x", "status": 307, "location": "http://a/\r\nSet-Cookie: x=1"})",
                                R"({"path": "/x", "status": 307, "location": ""})", R"({"path": "/x", "status": 307, "location": 5})"}) {
    // The first script is a raw string, so its \r\n is a JSON escape and turns into a real line
    // break only when the server parses it; the check must therefore look at the decoded value.
    const Reply r = h.post("/__control/faults", bad);
    EXPECT_EQ(r.status, 400) << bad;
  }
}

}  // namespace
