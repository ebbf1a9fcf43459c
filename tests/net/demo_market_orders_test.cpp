// The demo marketplace's orders: creation with its checks, the orders feed with moving state,
// cancel and container reset.
#include "support/demo_market_harness.h"

#include <set>

using namespace demo_market_test;

namespace {

// Searches the list in order and returns nullptr when no order has the id. The pointer aims into
// the reply's own JSON, so the reply must outlive it: a pointer taken from a temporary reply may
// be used within the same expression but not kept.
const json::object* findOrder(const Reply& orders, std::int64_t id) {
  for (const auto& o : orders.at("orders").as_array())
    if (asInt(o.as_object().at("id")) == id) return &o.as_object();
  return nullptr;
}

// Fetches the feed anew on each call, so it tells the state at that moment. A server missing from
// the list gives false, the same as a free one. A listed server without a "rented" field makes
// at() throw.
bool serverRented(Harness& h, const std::string& token, std::int64_t id) {
  const Reply servers = h.web("/webapi/marketplace/servers", token);
  for (const auto& s : servers.at("all_servers").as_array())
    if (asInt(s.as_object().at("id")) == id) return s.as_object().at("rented").as_bool();
  return false;
}

}  // namespace

TEST(DemoMarketOrders, SeededOrdersShowEveryState) {
  Harness h;
  const Reply r = h.web("/webapi/marketplace/orders", h.signIn());
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.at("status").as_string(), "ok");
  const auto& orders = r.at("orders").as_array();
  ASSERT_EQ(orders.size(), 8u);
  // Each flag is raised by whichever order shows that state, and the check after the loop wants
  // all of them. One order may raise several, for example a deployed spot order that was rated
  // before.
  bool offline = false, paused = false, deploying = false, deployed = false, failed = false, unknown = false,
       flashbid = false, rated = false;
  for (const auto& item : orders) {
    const auto& o = item.as_object();
    for (const char* key : {"id", "mrl", "ct", "si", "mon_container"}) EXPECT_TRUE(o.at(key).is_int64()) << key;
    for (const char* key : {"price", "spend", "fee", "creation_fee"}) EXPECT_TRUE(o.at(key).is_number()) << key;
    for (const char* key : {"image", "currency"}) EXPECT_TRUE(o.at(key).is_string()) << key;
    for (const char* key : {"flashbid", "paused", "online"}) EXPECT_TRUE(o.at(key).is_bool()) << key;
    EXPECT_TRUE(o.at("specs").is_object());
    EXPECT_TRUE(o.at("my_past_rating").is_null() || o.at("my_past_rating").is_number());
    const bool on = o.at("online").as_bool(), pause = o.at("paused").as_bool();
    const auto mon = asInt(o.at("mon_container"));
    // Offline outranks paused, and both outrank the container's state for deploying (0) and
    // deployed (2). Failed (1) and unknown (above 2) are counted whatever the order's other flags
    // say.
    offline |= !on;
    paused |= on && pause;
    deploying |= on && !pause && mon == 0;
    deployed |= on && !pause && mon == 2;
    failed |= mon == 1;
    unknown |= mon > 2;
    flashbid |= o.at("flashbid").as_bool();
    rated |= o.at("my_past_rating").is_number();
    // ct and mrl are in seconds while the clock gives milliseconds, hence the division. With ct
    // 1000000 and mrl 3600 the order ends at 1003600, so a clock of 1002000000 ms, which is
    // 1002000 s, still finds it running.
    EXPECT_GT(asInt(o.at("ct")) + asInt(o.at("mrl")), h.state().nowMs() / 1000);  // still running
  }
  EXPECT_TRUE(offline && paused && deploying && deployed && failed && unknown && flashbid && rated);
}

// Takes one order through its life, each step resting on the one before: created, seen as
// deploying, seen as deployed once the clock has moved, refused a second time, cancelled, and
// gone.
TEST(DemoMarketOrders, CreatedOrderIsListedDeploysAndIsCancelled) {
  Harness h;
  const std::string token = h.signIn();
  const json::object server = freeServer(h, token);
  const std::int64_t serverId = asInt(server.at("id"));
  const Reply created = h.web("/webapi/create_order", token, orderBody(server));
  ASSERT_EQ(created.status, 200) << created.body;
  EXPECT_EQ(created.at("error").as_string(), "");
  const std::string status(created.at("status").as_string());
  // Either word counts as success; the empty error text above is what tells a created order from a
  // refused one.
  EXPECT_TRUE(status == "completed" || status == "unverified") << status;
  const std::int64_t orderId = asInt(created.at("order_id"));

  Reply orders = h.web("/webapi/marketplace/orders", token);
  const json::object* order = findOrder(orders, orderId);
  ASSERT_NE(order, nullptr);
  EXPECT_EQ(asInt(order->at("si")), serverId);
  EXPECT_EQ(asInt(order->at("mon_container")), 0);  // deploying
  EXPECT_FALSE(order->at("flashbid").as_bool());
  // The order shows the specs of the rented server, so the two GPU descriptions must agree word
  // for word.
  EXPECT_EQ(order->at("specs").as_object().at("gpu"), server.at("specs").as_object().at("gpu"));
  EXPECT_TRUE(serverRented(h, token, serverId));

  // Time passes: the container is up and the order has cost something.
  ASSERT_EQ(h.post("/__control/clock", json::object{{"advance_seconds", 3600}}).status, 200);
  // Assigning a new reply replaces the JSON that the old pointer aimed into, so the order has to
  // be looked up again before it is read.
  orders = h.web("/webapi/marketplace/orders", token);
  order = findOrder(orders, orderId);
  ASSERT_NE(order, nullptr);
  EXPECT_EQ(asInt(order->at("mon_container")), 2);
  EXPECT_GT(asDouble(order->at("spend")), 0.0);

  // Renting it again is refused while it runs.
  const Reply again = h.web("/webapi/create_order", token, orderBody(server));
  // A refusal for a business reason is still HTTP 200; the "status" and "error" fields carry it.
  // Code that looks at the HTTP status alone would take it for success.
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(again.at("status").as_string(), "error");
  EXPECT_NE(std::string(again.at("error").as_string()).find("already rent"), std::string::npos);

  const Reply cancelled = h.web("/webapi/marketplace/cancel_order", token, json::object{{"id", orderId}});
  ASSERT_EQ(cancelled.status, 200);
  EXPECT_EQ(cancelled.at("status").as_string(), "ok");
  // The temporary reply lives until the end of this statement, and the pointer is just compared
  // with null, so nothing needs to be kept.
  EXPECT_EQ(findOrder(h.web("/webapi/marketplace/orders", token), orderId), nullptr);
  EXPECT_FALSE(serverRented(h, token, serverId));

  const Reply twice = h.web("/webapi/marketplace/cancel_order", token, json::object{{"id", orderId}});
  EXPECT_EQ(twice.status, 200);
  // Cancelling twice gets a well-formed answer with another status than "ok", not an HTTP error.
  EXPECT_NE(twice.at("status").as_string(), "ok");
}

TEST(DemoMarketOrders, ServerIdMayArriveAsWholeDouble) {
  Harness h;
  const std::string token = h.signIn();
  json::object body = orderBody(freeServer(h, token));
  // Turns the id into a double with the same value, say 57 into 57.0. The server has to accept a
  // JSON number with no fractional part as an id.
  body["renting_server"] = static_cast<double>(asInt(body["renting_server"]));
  const Reply r = h.web("/webapi/create_order", token, body);
  EXPECT_EQ(r.at("error").as_string(), "") << r.body;
}

TEST(DemoMarketOrders, RefusalsComeAsErrorTexts) {
  Harness h;
  const std::string token = h.signIn();
  const json::object server = freeServer(h, token);
  // Checks what the refusals share, HTTP 200 with status "error", and returns the text for the
  // caller to judge. The body is taken by value, so passing b copies it and leaves the caller's
  // object as it was.
  auto refused = [&](json::object body) {
    const Reply r = h.web("/webapi/create_order", token, std::move(body));
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.at("status").as_string(), "error") << r.body;
    return std::string(r.at("error").as_string());
  };
  json::object b = orderBody(server);
  b["renting_server"] = 1;
  EXPECT_NE(refused(b).find("does not exist"), std::string::npos);
  // The body is built afresh for each case, so that it has one thing wrong and the refusal can't
  // come from the change made before.
  b = orderBody(server);
  b.erase("image");
  // Where the wording doesn't matter to the test, any text will do, as long as the user is told
  // something.
  EXPECT_FALSE(refused(b).empty());
  b = orderBody(server);
  b["currency"] = "dogecoin";
  EXPECT_FALSE(refused(b).empty());
  b = orderBody(server, "spot");
  // The spot price travels as text, so both a number that is too low and a text that is no number,
  // as in the next case, have to be caught by the server.
  b["spotprice"] = "0.0000001";
  EXPECT_NE(refused(b).find("Spot Price must be at least "), std::string::npos);
  b = orderBody(server, "spot");
  b["spotprice"] = "abc";
  EXPECT_FALSE(refused(b).empty());
  b = orderBody(server);
  // 99999 is above 65535, the highest port number there is.
  b["ports"] = json::object{{"99999", "tcp"}};
  EXPECT_FALSE(refused(b).empty());
  b = orderBody(server);
  // This price differs from what the server costs, as if the price had changed since the page was
  // loaded; the answer has to mention a reload.
  b["required_price"] = 0.01;
  EXPECT_NE(refused(b).find("reload"), std::string::npos);
  b = orderBody(server);
  b["type"] = "forever";
  EXPECT_FALSE(refused(b).empty());
  // These fail in different ways: an ormixlabs image without a tag, one with a tag that isn't
  // known, capitals and spaces, a colon with no tag after it, and a space in the name.
  for (const char* image : {"ormixlabs/custom", "ormixlabs/unknown:1", "Not An Image", "nvidia/cuda:", "a b"}) {
    b = orderBody(server);
    b["image"] = image;
    EXPECT_NE(refused(b).find("Unknown image"), std::string::npos) << image;
  }
  b = orderBody(server);
  // The tcp port may stand beside an http one; it is the second http entry that is refused. The
  // whole sentence is compared here, not a part of it.
  b["ports"] = json::object{{"22", "tcp"}, {"80", "http"}, {"8888", "http"}};
  EXPECT_EQ(refused(b), "Only one port can be forwarded as http.");
  // A server that takes no bitcoin refuses it.
  const Reply servers = h.web("/webapi/marketplace/servers", token);
  for (const auto& item : servers.at("all_servers").as_array()) {
    const auto& s = item.as_object();
    const auto* coins = s.if_contains("allowed_coins");
    // A missing coin list tells nothing about bitcoin, and a longer one may include it, so the
    // search goes on until a server lists ORMIX-Blockchain alone.
    if (!coins || coins->as_array().size() != 1 || coins->as_array()[0] != "ORMIX-Blockchain") continue;
    b = orderBody(s);
    b["currency"] = "bitcoin";
    b["required_price"] = nullptr;
    EXPECT_NE(refused(b).find("does not accept payment in bitcoin"), std::string::npos);
    break;
  }
  // Nothing was created by the refusals.
  EXPECT_EQ(h.web("/webapi/marketplace/orders", token).at("orders").as_array().size(), 8u);
}

TEST(DemoMarketOrders, AnImageOfItsOwnOrAnyDockerImage) {
  Harness h;
  const std::string token = h.signIn();
  // Three accepted forms: an ormixlabs image with a known tag, a public image with a tag, and an
  // image from a registry with a port, where the colon belongs to the host and there is no tag.
  for (const char* image : {"ormixlabs/hiveos:0.4", "nvidia/cuda:12.2.0-base-ubuntu22.04", "registry.example.com:5000/team/app_1"}) {
    // A free server is looked up in every round, because the order of the round before has rented
    // its own.
    json::object body = orderBody(freeServer(h, token));
    body["image"] = image;
    body["ports"] = json::object{};
    const Reply r = h.web("/webapi/create_order", token, body);
    EXPECT_EQ(r.at("error").as_string(), "") << image << ": " << r.body;
  }
}

TEST(DemoMarketOrders, SpotOrderInBitcoinWithNullRequiredPrice) {
  Harness h;
  const std::string token = h.signIn();
  json::object spot = orderBody(freeServer(h, token, true), "spot");
  spot["currency"] = "bitcoin";
  spot["spotprice"] = "0.005";
  const Reply r = h.web("/webapi/create_order", token, spot);
  EXPECT_EQ(r.at("error").as_string(), "") << r.body;
  const auto orderId = asInt(r.at("order_id"));
  const Reply orders = h.web("/webapi/marketplace/orders", token);
  const json::object* order = findOrder(orders, orderId);
  ASSERT_NE(order, nullptr);
  EXPECT_EQ(order->at("currency").as_string(), "bitcoin");
  // The price was sent as the text "0.005" and comes back as a number, and it is the bid itself
  // that the order shows.
  EXPECT_DOUBLE_EQ(asDouble(order->at("price")), 0.005);
}

TEST(DemoMarketOrders, ResetContainerDeploysAgain) {
  Harness h;
  const std::string token = h.signIn();
  const Reply orders = h.web("/webapi/marketplace/orders", token);
  // Zero stands for "not found" and is ruled out by the assertions after the loop, before either
  // id is used.
  std::int64_t deployedId = 0, offlineId = 0;
  for (const auto& item : orders.at("orders").as_array()) {
    const auto& o = item.as_object();
    // Offline is tested first, so an offline order whose container state is still 2 isn't taken
    // for a deployed one. If several orders fit, the last one is used.
    if (!o.at("online").as_bool()) offlineId = asInt(o.at("id"));
    else if (asInt(o.at("mon_container")) == 2 && !o.at("paused").as_bool()) deployedId = asInt(o.at("id"));
  }
  ASSERT_NE(deployedId, 0);
  ASSERT_NE(offlineId, 0);
  const Reply reset = h.web("/webapi/marketplace/reset_container", token, json::object{{"order_id", deployedId}});
  EXPECT_EQ(reset.at("status").as_string(), "ok");
  // A reset puts the container back to 0, the deploying state that a new order starts in.
  EXPECT_EQ(asInt(findOrder(h.web("/webapi/marketplace/orders", token), deployedId)->at("mon_container")), 0);
  const Reply offline = h.web("/webapi/marketplace/reset_container", token, json::object{{"order_id", offlineId}});
  EXPECT_EQ(offline.status, 200);
  EXPECT_NE(offline.at("status").as_string(), "ok");
  // Resetting reads "order_id" while cancelling reads "id". A body with the wrong key, or with an
  // id that is no number, is malformed and gets 400, unlike a refusal, which is 200 with an error
  // status.
  EXPECT_EQ(h.web("/webapi/marketplace/reset_container", token, json::object{{"id", deployedId}}).status, 400);
  EXPECT_EQ(h.web("/webapi/marketplace/cancel_order", token, json::object{{"id", "abc"}}).status, 400);
}

TEST(DemoMarketOrders, AccountsSeeOnlyTheirOwnOrders) {
  Harness h;
  const std::string plain = h.signIn();
  const std::string withCode = h.signIn(h.market().settings().withCode);
  const Reply a = h.web("/webapi/marketplace/orders", plain);
  const Reply b = h.web("/webapi/marketplace/orders", withCode);
  EXPECT_EQ(a.at("orders").as_array().size(), 8u);
  EXPECT_EQ(b.at("orders").as_array().size(), 3u);
  // The id belongs to a real order of the second account, so the refusal below is about whose
  // order it is and not about an id that doesn't exist.
  const auto otherId = asInt(b.at("orders").as_array()[0].as_object().at("id"));
  EXPECT_NE(h.web("/webapi/marketplace/cancel_order", plain, json::object{{"id", otherId}}).at("status").as_string(), "ok");
}
