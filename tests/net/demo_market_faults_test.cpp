// The demo marketplace's faults on demand: scripted status, body, delay and dropped connection.
#include "route_kit.h"
#include "support/demo_market_harness.h"

#include <chrono>

using namespace demo_market_test;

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
  EXPECT_EQ(h.web("/webapi/balances", token).status, 200);
  // Other paths are untouched; the default body is a JSON error.
  h.post("/__control/faults", json::object{{"path", "/webapi/marketplace/*"}, {"status", 503}});
  EXPECT_EQ(h.web("/webapi/balances", token).status, 200);
  const Reply r = h.web("/webapi/marketplace/orders", token);
  EXPECT_EQ(r.status, 503);
  EXPECT_TRUE(r.object().contains("error"));
  // An empty body stays empty.
  h.post("/__control/faults", json::object{{"path", "/webapi/balances"}, {"status", 500}, {"body", ""}});
  const Reply empty = h.web("/webapi/balances", token);
  EXPECT_EQ(empty.status, 500);
  EXPECT_EQ(empty.body, "");
}

TEST(DemoMarketFaults, DelayAndDrop) {
  Harness h;
  const std::string token = h.signIn();
  h.post("/__control/faults", json::object{{"path", "/webapi/balances"}, {"delay_ms", 300}});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(h.web("/webapi/balances", token).status, 200);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));

  h.post("/__control/faults", json::object{{"path", "/webapi/balances"}, {"drop", true}});
  const Reply dropped = h.web("/webapi/balances", token);
  EXPECT_EQ(dropped.status, 0);  // no reply at all
  EXPECT_EQ(h.web("/webapi/balances", token).status, 200);

  // Drop on a GET whose body the server reads itself, and on the snapshot.
  h.post("/__control/faults", json::object{{"path", "/v1/*"}, {"drop", true}, {"method", "GET"}});
  EXPECT_EQ(h.get("/v1/get_flashbid", h.v1Key()).status, 0);
  EXPECT_EQ(h.get("/v1/get_flashbid", h.v1Key()).status, 200);
}

TEST(DemoMarketFaults, ListClearResetAndBadScripts) {
  Harness h;
  const std::string token = h.signIn();
  h.post("/__control/faults", json::value(json::array{json::object{{"path", "/a"}, {"status", 500}, {"count", -1}},
                                                       json::object{{"path", "/b"}, {"delay_ms", 5}}}));
  EXPECT_EQ(h.get("/__control/faults").at("faults").as_array().size(), 2u);
  EXPECT_EQ(h.toReply(h.client()->Delete("/__control/faults")).status, 200);
  EXPECT_TRUE(h.get("/__control/faults").at("faults").as_array().empty());
  for (const std::string bad : {"{}", "{\"path\": \"/x\"}", "{\"path\": \"x\", \"status\": 500}",
                                "{\"path\": \"/x\", \"status\": 42}", "{\"path\": \"/x\", \"drop\": 1}", "[5]", "{"}) {
    const Reply r = h.post("/__control/faults", bad);
    EXPECT_EQ(r.status, 400) << bad;
    EXPECT_TRUE(r.object().contains("error")) << bad;
  }
  // Reset brings back the seeded marketplace; the session survives it.
  const auto offers = asInt(h.web("/marlo-api/marlo/offers", token).at("count"));
  const auto first = h.web("/marlo-api/marlo/offers", token).at("items").as_array()[0].as_object();
  h.web("/marlo-api/marlo/user/offers/lease/" + std::string(first.at("id").as_string()), token);
  EXPECT_EQ(asInt(h.web("/marlo-api/marlo/offers", token).at("count")), offers - 1);
  h.post("/__control/faults", json::object{{"path", "/webapi/balances"}, {"status", 500}});
  EXPECT_EQ(h.post("/__control/reset", std::string()).status, 200);
  EXPECT_EQ(asInt(h.web("/marlo-api/marlo/offers", token).at("count")), offers);
  EXPECT_EQ(h.web("/webapi/balances", token).status, 200);
}

TEST(DemoMarketFaults, LatencySettingDelaysEveryReply) {
  auto settings = testSettings(50);
  settings.latencyMs = 150;
  Harness h(settings);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(h.get("/account").status, 200);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
}

TEST(DemoMarketFaults, ControlEndpointIsForLoopbackCallersOnly) {
  EXPECT_TRUE(sim::route_kit::isLoopback("127.0.0.1"));
  EXPECT_TRUE(sim::route_kit::isLoopback("127.3.2.1"));
  EXPECT_TRUE(sim::route_kit::isLoopback("::1"));
  EXPECT_TRUE(sim::route_kit::isLoopback("::ffff:127.0.0.1"));
  EXPECT_FALSE(sim::route_kit::isLoopback("192.168.1.5"));
  EXPECT_FALSE(sim::route_kit::isLoopback("10.0.0.1"));
  EXPECT_FALSE(sim::route_kit::isLoopback("::ffff:10.0.0.1"));
  EXPECT_FALSE(sim::route_kit::isLoopback(""));
}
