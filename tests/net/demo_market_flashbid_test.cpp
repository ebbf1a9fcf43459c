// The demo marketplace's spot auction (v1 API) and HiveOS workers: snapshot, batch orders that
// bind workers, order edits.
#include "support/demo_market_harness.h"

#include <map>

using namespace demo_market_test;

namespace {

// Drives the spot auction and the HiveOS worker endpoints through a Harness that each test builds
// afresh. The longest test follows one chain: workers are created, their id and password go into
// batch orders, and the outcome is read back from the snapshot, the web order list, the worker
// list and the console page. ocFor and batchOrder build the bodies for that chain. Its steps
// depend on each other, because the edit and the cancel need the order id found after the batch
// was accepted.
json::array ocFor(const json::object& server, int pl) {
  json::array oc;
  // Each GPU in the server's list gets its own entry with the same pl, so a server with four gpus
  // and pl 250 yields four entries of pl 250.
  for (std::size_t i = 0; i < server.at("gpus").as_array().size(); ++i) oc.emplace_back(json::object{{"pl", pl}});
  return oc;
}

// The worker is an object as HiveOS returned it: its integer id is sent as decimal text in rig_id
// and its password unchanged. Nothing else in the order refers to the worker.
json::object batchOrder(const std::string& serverId, double price, json::array oc, const json::object& worker) {
  return json::object{{"currency", "ORMIX-Blockchain"},
                      {"image", "c9a4e2f6b7d488d8f0bab0ff"},
                      {"renting_server", serverId},
                      {"price", price},
                      {"oc", std::move(oc)},
                      {"env", json::object{{"rig_id", std::to_string(asInt(worker.at("id")))},
                                           {"rig_pass", worker.at("password")}}}};
}

}  // namespace

// Covers a missing key, a wrong one and an empty one. An empty array is a valid body for
// create_flashbid_orders, so its 401 can come only from the key check.
TEST(DemoMarketFlashbid, ApiKeyIsChecked) {
  Harness h;
  EXPECT_EQ(h.get("/v1/get_flashbid").status, 401);
  EXPECT_EQ(h.get("/v1/get_flashbid", h.v1Key("wrong")).status, 401);
  EXPECT_EQ(h.post("/v1/create_flashbid_orders", std::string("[]")).status, 401);
  EXPECT_EQ(h.post("/v1/edit_flashbid_orders", std::string("[]"), h.v1Key("")).status, 401);
  EXPECT_EQ(h.get("/v1/get_flashbid", h.v1Key("mfa-api-key")).status, 200);
}

// Sorts each of 1500 servers into the first state that fits: offline, rented on demand, broken, no
// rental length, or open. Each continue ends the sorting, so these counters do not overlap, and
// the long list of type checks runs only for open servers.
TEST(DemoMarketFlashbid, SnapshotHoldsEveryFilterStateBidsAndRanges) {
  Harness h(testSettings(1500));
  const json::object doc = h.snapshot();
  EXPECT_EQ(doc.size(), 1500u);
  int offline = 0, offlineWithoutWorking = 0, rentedOnDemand = 0, broken = 0, noLength = 0, open = 0, userActive = 0,
      userInactive = 0, manyBids = 0, veryMany = 0, unsupportedRange = 0;
  for (const auto& entry : doc) {
    const auto& s = entry.value().as_object();
    // Counted before any continue, so the one server with more than 100 bids is found whatever its
    // state.
    if (s.at("bids").as_array().size() > 100) ++veryMany;
    if (!s.at("online").as_bool()) {
      ++offline;
      // An offline server may lack working_properly, so the key is tested with contains here and
      // read with at only once the server is known to be online.
      if (!s.contains("working_properly")) ++offlineWithoutWorking;
      continue;
    }
    ASSERT_TRUE(s.at("on_demand_rented").is_bool());
    if (s.at("on_demand_rented").as_bool()) {
      ++rentedOnDemand;
      continue;
    }
    ASSERT_TRUE(s.at("working_properly").is_bool());  // a kept server must be complete
    if (!s.at("working_properly").as_bool()) {
      ++broken;
      continue;
    }
    if (asInt(s.at("max_rental_length")) <= 0) {
      ++noLength;
      continue;
    }
    ++open;
    // Every key the client reads, with its type.
    EXPECT_TRUE(s.at("cpu").is_string());
    EXPECT_TRUE(s.at("cores").is_int64());
    EXPECT_TRUE(s.at("threads").is_int64());
    EXPECT_TRUE(s.at("ram").is_number());
    EXPECT_TRUE(s.at("cc").is_string());
    EXPECT_TRUE(s.at("host").is_int64());
    EXPECT_TRUE(s.at("reliability").is_number());
    EXPECT_TRUE(s.at("min_bid").is_number());
    EXPECT_TRUE(s.at("energy_price").is_number());
    // cuda travels as text but has to start with a number, because std::stod throws when it finds
    // none.
    EXPECT_NO_THROW(std::stod(std::string(s.at("cuda").as_string())));
    const auto& gpus = s.at("gpus").as_array();
    ASSERT_FALSE(gpus.empty()) << entry.key();
    for (const auto& g : gpus) {
      EXPECT_TRUE(g.as_object().at("model").is_string());
      for (const char* key : {"pl", "mem_lock", "core_lock", "mem_offset", "core_offset"}) {
        const auto& range = g.as_object().at(key).as_array();
        // A range is either a pair or empty when unsupported; plOf in the batch test reads the
        // second of the pair as the upper end.
        EXPECT_TRUE(range.empty() || range.size() == 2);
        if (range.empty()) ++unsupportedRange;
        for (const auto& v : range) EXPECT_TRUE(v.is_int64());
      }
    }
    const auto& bids = s.at("bids").as_array();
    if (bids.size() >= 6) ++manyBids;
    for (const auto& b : bids) {
      const auto& bid = b.as_object();
      for (const char* key : {"owner", "id", "pl"}) EXPECT_TRUE(bid.at(key).is_int64()) << key;
      for (const char* key : {"active", "to_cache", "cached", "bid_too_low"}) EXPECT_TRUE(bid.at(key).is_bool()) << key;
      EXPECT_TRUE(bid.at("price").is_number());
      EXPECT_TRUE(bid.at("currency").is_string());
      // The conditional picks which counter to raise for a bid of owner 48213. Only bids on open
      // servers get this far.
      if (asInt(bid.at("owner")) == 48213) (bid.at("active").as_bool() ? userActive : userInactive)++;
    }
  }
  EXPECT_GT(offline, 0);
  EXPECT_GT(offlineWithoutWorking, 0);
  EXPECT_GT(rentedOnDemand, 0);
  EXPECT_GT(broken, 0);
  EXPECT_GT(noLength, 0);
  EXPECT_GT(open, 500);
  EXPECT_GE(userActive, 3);
  EXPECT_GE(userInactive, 2);
  EXPECT_GT(manyBids, 10);
  EXPECT_EQ(veryMany, 1);
  EXPECT_GT(unsupportedRange, 0);
}

// Sends five orders in one batch, each with its own worker, and tells the outcomes apart by server
// id. If every min_bid were 2.0, the first would bid 3.0 and be accepted, the second 1.0 and fail
// to rent, the third 4.0 and fail on its oc, the fourth would name a closed server, and the fifth
// would bid 2.2 and be accepted.
TEST(DemoMarketFlashbid, BatchBindsWorkersAndShowsTheBidsInTheNextSnapshot) {
  Harness h;
  // Ten HiveOS workers, as "Create 10 workers" makes them.
  json::array data;
  for (int i = 0; i < 10; ++i) data.emplace_back(json::object{{"platform", 1}});
  const Reply made = h.post(h.hivePath("/workers/multi"), json::object{{"data", data}}, h.hiveAuth());
  ASSERT_EQ(made.status, 200) << made.body;
  const auto& workers = made.at("data").as_array();
  ASSERT_EQ(workers.size(), 10u);

  // Pick open servers without bids, so the outcome is known, and one that is not open.
  const json::object before = h.snapshot();
  std::vector<std::pair<std::string, json::object>> open;
  std::string closed;
  for (const auto& entry : before) {
    const auto& s = entry.value().as_object();
    const bool isOpen = s.at("online").as_bool() && !s.at("on_demand_rented").as_bool() && s.contains("working_properly") &&
                        s.at("working_properly").as_bool() && asInt(s.at("max_rental_length")) > 0;
    // A candidate needs an empty bid list, so no rival bid affects the order, and a pl range that
    // is not empty, because plOf reads its second element. An open server that misses these
    // conditions is skipped, not taken as the closed one.
    if (isOpen && s.at("bids").as_array().empty() && asDouble(s.at("reliability")) >= 0.85 &&
        !s.at("gpus").as_array()[0].as_object().at("pl").as_array().empty())
      open.emplace_back(std::string(entry.key()), s);
    else if (!isOpen && closed.empty())
      closed = std::string(entry.key());
  }
  ASSERT_GE(open.size(), 4u);
  ASSERT_FALSE(closed.empty());
  auto plOf = [](const json::object& s) { return asInt(s.at("gpus").as_array()[0].as_object().at("pl").as_array()[1]); };
  const auto& [goodId, good] = open[0];
  const auto& [lowId, low] = open[1];
  const auto& [ocId, ocServer] = open[2];
  const auto& [secondId, second] = open[3];
  json::array batch;
  batch.emplace_back(batchOrder(goodId, asDouble(good.at("min_bid")) * 1.5, ocFor(good, static_cast<int>(plOf(good))), workers[0].as_object()));
  batch.emplace_back(batchOrder(lowId, asDouble(low.at("min_bid")) * 0.5, ocFor(low, static_cast<int>(plOf(low))), workers[1].as_object()));
  // The price is twice the minimum, so the refusal expected here comes from pl 5000 alone.
  batch.emplace_back(batchOrder(ocId, asDouble(ocServer.at("min_bid")) * 2, ocFor(ocServer, 5000), workers[2].as_object()));
  batch.emplace_back(batchOrder(closed, 1000.0, ocFor(before.at(closed).as_object(), 1), workers[3].as_object()));
  batch.emplace_back(batchOrder(secondId, asDouble(second.at("min_bid")) * 1.1, ocFor(second, static_cast<int>(plOf(second))), workers[4].as_object()));

  const Reply reply = h.post("/v1/create_flashbid_orders", json::value(batch), h.v1Key());
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.at("status").as_string(), "ok");
  EXPECT_TRUE(reply.at("code").is_int64());
  auto ids = [&](const char* key) {
    std::vector<std::string> out;
    for (const auto& v : reply.at(key).as_array()) out.emplace_back(v.as_string());
    return out;
  };
  // Under the minimum: refused, like a server that is not open for bidding.
  EXPECT_TRUE(ids("too_low_bids_servers").empty());
  EXPECT_EQ(ids("failed_to_oc_servers"), std::vector<std::string>{ocId});
  // Vector comparison minds the order, so the refused servers must come back in batch order: lowId
  // was sent second and closed fourth.
  EXPECT_EQ(ids("failed_to_rent_servers"), (std::vector<std::string>{lowId, closed}));

  // The next snapshot shows the user's bids where accepted, none where refused.
  const json::object after = h.snapshot();
  // The returned pointer refers into after, so it is valid only while that snapshot lives; null
  // means the user has no bid on the server.
  auto userBid = [&](const std::string& id) -> const json::object* {
    for (const auto& b : after.at(id).as_object().at("bids").as_array())
      if (asInt(b.as_object().at("owner")) == 48213) return &b.as_object();
    return nullptr;
  };
  ASSERT_NE(userBid(goodId), nullptr);
  EXPECT_TRUE(userBid(goodId)->at("active").as_bool());
  EXPECT_EQ(userBid(lowId), nullptr);
  EXPECT_EQ(userBid(ocId), nullptr);
  EXPECT_TRUE(openForBidding(after.at(goodId).as_object()));

  // The accepted bids are Flashbid orders on their servers.
  const std::string token = h.signIn();
  // Orders are keyed by si, the server id as a number, so the text ids of the snapshot go through
  // std::stoll before a lookup.
  std::map<std::int64_t, json::object> bySi;
  const Reply ordersReply = h.web("/webapi/marketplace/orders", token);
  for (const auto& o : ordersReply.at("orders").as_array())
    bySi[asInt(o.as_object().at("si"))] = o.as_object();
  // Checked before the subscript below, because operator[] of std::map would insert an empty
  // object for a missing server and the at call on it would throw.
  ASSERT_TRUE(bySi.count(std::stoll(goodId)));
  EXPECT_TRUE(bySi[std::stoll(goodId)].at("flashbid").as_bool());
  EXPECT_TRUE(bySi.count(std::stoll(secondId)));
  EXPECT_FALSE(bySi.count(std::stoll(lowId)));

  // HiveOS knows which server each worker went to.
  const Reply list = h.get(h.hivePath("/workers"), h.hiveAuth());
  ASSERT_EQ(list.status, 200);
  // rented_server holds the server id as a number once the worker's order is accepted, and null
  // when it was refused, as for workers[1].
  std::map<std::int64_t, json::value> bound;
  for (const auto& w : list.at("data").as_array()) bound[asInt(w.as_object().at("id"))] = w.as_object().at("rented_server");
  EXPECT_EQ(asInt(bound[asInt(workers[0].as_object().at("id"))]), std::stoll(goodId));
  EXPECT_TRUE(bound[asInt(workers[1].as_object().at("id"))].is_null());
  // And the worker's console page says so.
  const Reply page = h.get("/hive-console/farms/" + std::to_string(h.market().settings().farmId) + "/workers/" +
                           std::to_string(asInt(workers[0].as_object().at("id"))) + "/");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find(goodId), std::string::npos);

  // Edit: a new price and overclocking for the accepted order; an on-demand order cannot be edited.
  const auto orderId = asInt(bySi[std::stoll(goodId)].at("id"));
  std::int64_t onDemandId = 0;
  for (const auto& [si, o] : bySi)
    if (!o.at("flashbid").as_bool() && o.at("type").as_string() == "on-demand") onDemandId = asInt(o.at("id"));
  // The first order bid 1.5 times min_bid, so with a min_bid of 2.0 the price has to move from 3.0
  // to 4.0.
  const double newPrice = asDouble(good.at("min_bid")) * 2;
  json::array edits;
  edits.emplace_back(json::object{{"order_id", orderId}, {"price", newPrice}, {"oc", ocFor(good, static_cast<int>(plOf(good)) - 1)}});
  edits.emplace_back(json::object{{"order_id", onDemandId}, {"price", 1.0}, {"oc", json::array{json::object{{"pl", 100}}}}});
  const Reply edited = h.post("/v1/edit_flashbid_orders", json::value(edits), h.v1Key());
  ASSERT_EQ(edited.status, 200) << edited.body;
  // A refused edit is left out of the list while the reply stays 200. The size is asserted before
  // element 0 is read.
  ASSERT_EQ(edited.at("success_to_update_ids").as_array().size(), 1u);
  EXPECT_EQ(asInt(edited.at("success_to_update_ids").as_array()[0]), orderId);
  const Reply afterEdit = h.web("/webapi/marketplace/orders", token);
  for (const auto& o : afterEdit.at("orders").as_array())
    if (asInt(o.as_object().at("id")) == orderId) { EXPECT_DOUBLE_EQ(asDouble(o.as_object().at("price")), newPrice); }

  // Cancelling the order takes the bid out of the auction.
  EXPECT_EQ(h.web("/webapi/marketplace/cancel_order", token, json::object{{"id", orderId}}).at("status").as_string(), "ok");
  const json::object last = h.snapshot();
  // Only active bids are ruled out; a cancelled bid may stay in the list as inactive.
  for (const auto& b : last.at(goodId).as_object().at("bids").as_array())
    EXPECT_FALSE(asInt(b.as_object().at("owner")) == 48213 && b.as_object().at("active").as_bool());
}

TEST(DemoMarketFlashbid, EmptyBatchIsFineMalformedBatchIs400) {
  Harness h;
  const Reply empty = h.post("/v1/create_flashbid_orders", std::string("[]"), h.v1Key());
  ASSERT_EQ(empty.status, 200);
  EXPECT_TRUE(empty.at("too_low_bids_servers").as_array().empty());
  // In order: an object instead of an array, an element that is no object, an order with only its
  // server, cut-off JSON, no text, and a price given as text.
  for (const std::string body : {"{}", "[1]", "[{\"renting_server\": \"1\"}]", "[{", "",
                                 "[{\"currency\":\"ORMIX-Blockchain\",\"image\":\"x\",\"renting_server\":\"1\","
                                 "\"price\":\"cheap\",\"oc\":[],\"env\":{\"rig_id\":\"1\",\"rig_pass\":\"p\"}}]"}) {
    const Reply r = h.post("/v1/create_flashbid_orders", body, h.v1Key());
    EXPECT_EQ(r.status, 400) << body;
    EXPECT_TRUE(r.json.is_object() && r.object().contains("error")) << r.body;
  }
  // An edit without price and oc is malformed and gets 400, while the complete one after it is
  // valid and merely updates nothing, giving 200 and an empty list.
  EXPECT_EQ(h.post("/v1/edit_flashbid_orders", std::string("[{\"order_id\": 1}]"), h.v1Key()).status, 400);
  const Reply none = h.post("/v1/edit_flashbid_orders", std::string("[{\"order_id\": 1, \"price\": 1, \"oc\": []}]"), h.v1Key());
  EXPECT_EQ(none.status, 200);
  EXPECT_TRUE(none.at("success_to_update_ids").as_array().empty());
}

// Runs the refused requests through one shared set of checks, then creates workers twice to check
// their field types and that ids are not reused.
TEST(DemoMarketHive, WorkersHaveEveryFieldAndAuthIsChecked) {
  Harness h;
  const json::object ten{{"data", json::array(10, json::object{{"platform", 1}})}};
  // Refusals in HiveOS's shape: {"code", "message"}, with the failing fields for 422.
  struct Refusal {
    std::string path, body;
    httplib::Headers headers;
    int status;
    // field is the key expected under errors; an empty one means the case has no field to check.
    std::string message, field;
  };
  const std::string multi = h.hivePath("/workers/multi");
  const std::string tenText = json_text::write(ten);
  // The cases go from authorization to farm to body. A token without the Bearer prefix is refused
  // like a wrong one. Field names count from zero, so a second entry without platform is reported
  // as data.1.platform.
  for (const Refusal& c : std::vector<Refusal>{
           {multi, tenText, {}, 401, "Unauthenticated.", ""},
           {multi, tenText, {{"Authorization", "Bearer nope"}}, 401, "Unauthenticated.", ""},
           {multi, tenText, {{"Authorization", "demo-hive-token"}}, 401, "Unauthenticated.", ""},
           {"/hive/api/v2/farms/null/workers/multi", tenText, h.hiveAuth(), 404, "Farm not found.", ""},
           {"/hive/api/v2/farms/1/workers/multi", tenText, h.hiveAuth(), 404, "Farm not found.", ""},
           {multi, "{\"data\": 5}", h.hiveAuth(), 422, "The given data was invalid.", "data"},
           {multi, "{\"data\": []}", h.hiveAuth(), 422, "The given data was invalid.", "data"},
           {multi, "{}", h.hiveAuth(), 422, "The given data was invalid.", "data"},
           {multi, "{\"data\": [{\"platform\": 1}, {}]}", h.hiveAuth(), 422, "The given data was invalid.", "data.1.platform"},
           {multi, "{\"data\": [{\"platform\": \"1\"}]}", h.hiveAuth(), 422, "The given data was invalid.", "data.0.platform"},
           {multi, "not json", h.hiveAuth(), 400, "Malformed JSON.", ""},
       }) {
    SCOPED_TRACE(c.path + " " + c.body);
    const Reply refused = h.post(c.path, c.body, c.headers);
    EXPECT_EQ(refused.status, c.status) << refused.body;
    ASSERT_TRUE(refused.json.is_object()) << refused.body;
    EXPECT_EQ(asInt(refused.at("code")), c.status);
    EXPECT_EQ(refused.at("message").as_string(), c.message);
    if (!c.field.empty()) {
      EXPECT_TRUE(refused.at("errors").as_object().contains(c.field)) << refused.body;
    }
  }
  EXPECT_EQ(h.get(h.hivePath("/workers")).status, 401);

  const Reply r = h.post(h.hivePath("/workers/multi"), ten, h.hiveAuth());
  ASSERT_EQ(r.status, 200) << r.body;
  // The set drops duplicates, so a size of 10 proves ten different ids; it is kept to compare with
  // the second batch.
  std::set<std::int64_t> ids;
  for (const auto& w : r.at("data").as_array()) {
    const auto& o = w.as_object();
    for (const char* key : {"id", "farm_id", "platform", "created_at"}) EXPECT_TRUE(o.at(key).is_int64()) << key;
    for (const char* key : {"name", "password"}) {
      EXPECT_TRUE(o.at(key).is_string()) << key;
      EXPECT_FALSE(o.at(key).as_string().empty()) << key;
    }
    for (const char* key : {"active", "vpn", "needs_upgrade", "migrated"}) EXPECT_TRUE(o.at(key).is_bool()) << key;
    EXPECT_TRUE(o.at("tag_ids").is_array());
    EXPECT_TRUE(o.at("stats").as_object().at("online").is_bool());
    EXPECT_EQ(asInt(o.at("farm_id")), h.market().settings().farmId);
    ids.insert(asInt(o.at("id")));
  }
  EXPECT_EQ(ids.size(), 10u);
  // A second press makes ten more, with new ids.
  const Reply again = h.post(h.hivePath("/workers/multi"), ten, h.hiveAuth());
  for (const auto& w : again.at("data").as_array()) EXPECT_FALSE(ids.count(asInt(w.as_object().at("id"))));
}
