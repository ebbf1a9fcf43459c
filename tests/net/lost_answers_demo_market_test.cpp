// Actions that change state, whose answer the marketplace sends and the connection loses: each
// reaches the demo marketplace once, and the program reads the state again and says what it found
// (done, not done, or still unknown) instead of a refusal.

#include "domain/entities/app_exception.h"
#include "infrastructure/net/api_client.h"
#include "infrastructure/repositories/batch_orders.h"
#include "infrastructure/repositories/hiveos_workers_repository.h"
#include "infrastructure/repositories/offers_repository.h"
#include "infrastructure/repositories/orders_repository.h"
#include "infrastructure/storage/preferences_store.h"
#include "infrastructure/services/settings_service.h"
#include "support/demo_market_harness.h"
#include "support/qt_wait.h"
#include "support/temp_config.h"
#include "support/test_peer.h"

#include <gtest/gtest.h>

using test_support::await;
using namespace demo_market_test;
using Result = ActionOutcome::Result;

namespace {

// Members are built in the order they are declared, and later ones lean on earlier ones: the token
// needs the running marketplace, the endpoints and the client need its address, and `settings`
// needs the opened store. Moving a member above what it reads would use something not yet built.
class LostAnswersTest : public ::testing::Test {
 protected:
  Harness market{testSettings(300)};
  std::string token = market.signIn();
  // Every call goes to the demo marketplace.
  bool pointed = (Endpoints::setCurrent(Endpoints::forMarketUrl(QString::fromStdString(market.url()))), true);
  // Declared before `store`, so the configuration is still there while the store opened from it is
  // being destroyed.
  TempConfig config;
  std::unique_ptr<PreferencesStore> store = config.open();
  SettingsService settings{*store};
  // The token and the credentials are handed over as callbacks, so a read gives the value held at
  // that moment, not one copied when the client was built.
  ApiClient api{[this] { return std::optional<QString>(QString::fromStdString(token)); },
                Endpoints::forMarketUrl(QString::fromStdString(market.url())),
                MarketGateway::Credentials{[this] { return std::optional<QString>(QString::fromStdString(market.market().settings().plain.apiKey)); },
                                           [this] { return std::optional<QString>(QString::fromStdString(market.market().settings().hiveToken)); }}};
  HttpOrdersRepository orders{api.gateway()};
  QStringList told;
  // Collects the texts given while a lost answer is being looked into. An empty list means no
  // check was announced; the list lasts for the whole test unless it is cleared.
  ActionProgress progress = [this](const QString& text) { told << text; };

  // The next request to `path` is served, and its reply lost before a byte of it goes out.
  void dropAfterActing(const std::string& path) {
    sim::FaultRule rule;
    rule.path = path;
    rule.dropAfterActing = true;
    market.market().faults().add(rule);
  }
  // The current endpoints are static state that outlives the fixture. Without this, a later test
  // in the same process would start with the address of a marketplace that is gone.
  void TearDown() override { Endpoints::setCurrent(Endpoints::production()); }
  // Makes the look at the orders fail as well, which is how the cases reach Unknown. It also hits
  // `orderOn`, which reads the same path, so the faults have to be cleared before that is called.
  void failOrdersReads() {
    sim::FaultRule rule;
    rule.path = "/webapi/marketplace/orders";
    rule.status = 500;
    rule.body = R"({"error":"the database is down"})";
    rule.remaining = -1;
    market.market().faults().add(rule);
  }
  // Counts exact matches of path and method over the marketplace's request log. With POST as the
  // default, a GET of the same path does not add to the number.
  std::size_t requestsTo(const std::string& path, const std::string& method = "POST") {
    std::size_t n = 0;
    for (const auto& seen : market.market().requests().entries())
      if (seen.path == path && seen.method == method) ++n;
    return n;
  }
  // The renter's running order on a server, as the marketplace lists them.
  std::optional<std::int64_t> orderOn(std::int64_t server) {
    // Asks the marketplace directly instead of going through the repository under test, so the
    // expected order does not come from the code being checked.
    const Reply listed = market.web("/webapi/marketplace/orders", token);
    for (const auto& order : listed.at("orders").as_array())
      if (asInt(order.at("si")) == server) return asInt(order.at("id"));
    return std::nullopt;
  }
};

TEST_F(LostAnswersTest, AnOrderWhoseAnswerIsLostIsPlacedOnceAndFound) {
  const json::object server = freeServer(market, token);
  const std::int64_t id = asInt(server.at("id"));
  dropAfterActing("/webapi/create_order");
  const ActionOutcome outcome = await(orders.createOrder(orderBody(server), progress));
  // Exactly one request shows that the lost reply did not lead to a second send, which could have
  // ordered again.
  EXPECT_EQ(requestsTo("/webapi/create_order"), 1u) << "the order was sent again";
  ASSERT_EQ(outcome.result, Result::Done) << outcome.message.toStdString();
  // `checked` tells a result found by reading the state from one taken from the marketplace's own
  // answer.
  EXPECT_TRUE(outcome.checked);
  const auto placed = orderOn(id);
  ASSERT_TRUE(placed);
  EXPECT_EQ(outcome.orderId, placed);
  // Comparing the whole list also proves that the check was announced once and with nothing else
  // beside it.
  EXPECT_EQ(told, QStringList{"The marketplace may have placed the order; checking…"});
  EXPECT_TRUE(outcome.message.contains(QString::number(*placed))) << outcome.message.toStdString();
}

// Two switches give four cases. With readable orders the result follows what really happened, Done
// or Refused; with unreadable orders it is Unknown both times, because nothing then tells a placed
// order from one that was not.
TEST_F(LostAnswersTest, WhatTheOrdersTellAfterALostAnswer) {
  struct Case {
    const char* name;
    bool acted;         // the marketplace placed the order before the connection went
    bool ordersFail;    // the orders cannot be read afterwards
    Result result;
  };
  const std::vector<Case> cases = {
      {"placed, orders readable", true, false, Result::Done},
      {"placed, orders unreadable", true, true, Result::Unknown},
      {"not placed (the connection went before the route)", false, false, Result::Refused},
      {"not placed, orders unreadable", false, true, Result::Unknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    market.market().faults().clear();
    // A new server is taken for each case, since the first two cases really rent theirs and it
    // would no longer be free for the next one.
    const json::object server = freeServer(market, token);
    if (c.acted) {
      dropAfterActing("/webapi/create_order");
    } else {
      // The reply is lost, the order was not placed: a scripted answer that never arrives.
      sim::FaultRule rule;
      rule.path = "/webapi/create_order";
      rule.status = 200;
      rule.body = R"({"status":"completed","error":""})";
      // Three bytes of the scripted reply get out before the connection goes, so the client cannot
      // read a status. As the script answers in place of the route, no order is made although the
      // body says "completed".
      rule.dropAfterBytes = 3;
      market.market().faults().add(rule);
    }
    if (c.ordersFail) failOrdersReads();
    // The list belongs to the fixture, so it is emptied here for the size of 1 below to count this
    // case alone.
    told.clear();
    const ActionOutcome outcome = await(orders.createOrder(orderBody(server), progress));
    EXPECT_EQ(outcome.result, c.result) << outcome.message.toStdString();
    EXPECT_TRUE(outcome.checked);
    EXPECT_EQ(told.size(), 1);
    EXPECT_FALSE(outcome.message.isEmpty());
    // Needed before `orderOn`: in the two unreadable cases the order list would still answer 500.
    // The last line then compares the true state with `acted`, which proves that the faults did
    // what the case claims.
    market.market().faults().clear();
    EXPECT_EQ(orderOn(asInt(server.at("id"))).has_value(), c.acted);
  }
}

TEST_F(LostAnswersTest, AnswersThatAreNoLostAnswers) {
  const json::object server = freeServer(market, token);
  // A plain refusal is the marketplace's own word, and nothing is read again.
  json::object wrongCurrency = orderBody(server);
  wrongCurrency["currency"] = "dogecoin";
  const ActionOutcome refused = await(orders.createOrder(wrongCurrency, progress));
  EXPECT_EQ(refused.result, Result::Refused);
  // The refusal was read from the answer, so the orders were not consulted.
  EXPECT_FALSE(refused.checked);
  EXPECT_EQ(refused.message, "Unknown currency \"dogecoin\".");
  // An order placed, and sent again (as after a lost answer read elsewhere): "You already rent
  // server …" is a repeat, told by the orders.
  const ActionOutcome first = await(orders.createOrder(orderBody(server), progress));
  ASSERT_EQ(first.result, Result::Done);
  EXPECT_FALSE(first.checked);
  EXPECT_EQ(first.status, "completed");
  ASSERT_TRUE(first.orderId);
  // Covers both calls so far: neither the refusal nor the plain success announced a check.
  EXPECT_TRUE(told.isEmpty());
  const ActionOutcome again = await(orders.createOrder(orderBody(server), progress));
  EXPECT_EQ(again.result, Result::Done) << again.message.toStdString();
  // The second send gives Done, but by way of the orders, so `checked` is now true and the id is
  // that of the first order.
  EXPECT_TRUE(again.checked);
  EXPECT_EQ(again.orderId, first.orderId);
  // A dead marketplace: surely not sent, so a failure, not an unknown outcome.
  int closedPort = 0;
  {
    // The peer takes a port and gives it up at the end of the block, which leaves an address where
    // nothing is listening.
    TestPeer gone;
    closedPort = gone.port();
  }
  ApiClient dead{[] { return std::optional<QString>("t"); }, Endpoints::forMarketUrl(QStringLiteral("http://127.0.0.1:%1").arg(closedPort))};
  HttpOrdersRepository nowhere(dead.gateway());
  // The failure comes as an exception here, not as an outcome with Result::Unknown.
  EXPECT_THROW(await(nowhere.createOrder(orderBody(server))), AppException);
}

TEST_F(LostAnswersTest, ACancelWhoseAnswerIsLostIsFound) {
  const json::object server = freeServer(market, token);
  // The order is placed directly, not through the repository, so `told` stays empty and holds the
  // cancel text alone at the end.
  const Reply placed = market.web("/webapi/create_order", token, orderBody(server));
  ASSERT_EQ(placed.status, 200) << placed.body;
  const std::int64_t orderId = asInt(placed.at("order_id"));
  dropAfterActing("/webapi/marketplace/cancel_order");
  const ActionOutcome outcome = await(orders.cancelOrder(orderId, progress));
  EXPECT_EQ(requestsTo("/webapi/marketplace/cancel_order"), 1u);
  EXPECT_EQ(outcome.result, Result::Done) << outcome.message.toStdString();
  EXPECT_TRUE(outcome.checked);
  // A cancelled order has left the renter's list, so finding none on the server confirms the Done
  // above.
  EXPECT_FALSE(orderOn(asInt(server.at("id"))));
  EXPECT_EQ(told, QStringList{"The marketplace may have cancelled the order; checking…"});
}

TEST_F(LostAnswersTest, ABatchOfBidsWhoseAnswerIsLostIsToldServerByServer) {
  // Two servers open for bidding without bids: one bid at its minimum, one under it.
  const json::object shot = market.snapshot();
  // Filled with the first two matching servers. Each must belong to another host, have no bids, so
  // that its minimum is the price to meet, and have a first GPU whose `pl` holds two values, as
  // the second is read below.
  std::vector<std::pair<std::string, json::object>> open;
  for (const auto& entry : shot) {
    const auto& s = entry.value().as_object();
    if (openForBidding(s) && s.at("bids").as_array().empty() && asInt(s.at("host")) != market.market().settings().plain.userId &&
        !s.at("gpus").as_array().empty() && s.at("gpus").as_array()[0].as_object().at("pl").as_array().size() == 2)
      open.emplace_back(std::string(entry.key()), s);
    if (open.size() == 2) break;
  }
  ASSERT_EQ(open.size(), 2u);
  QList<batch_orders::Bid> bids;
  QStringList servers;
  for (std::size_t i = 0; i < open.size(); ++i) {
    const auto& [id, s] = open[i];
    const int gpus = int(s.at("gpus").as_array().size());
    const double minimum = asDouble(s.at("min_bid"));
    // The minimum is for the whole server and a bid is per GPU. With a minimum of 4 and 2 GPUs,
    // the first server would get 4 / 2 = 2 per GPU, while the second would get (4 / 2) / 2 = 1 and
    // so fall short.
    const double perGpu = (i == 0 ? minimum : minimum / 2) / gpus;
    const std::int64_t pl = asInt(s.at("gpus").as_array()[0].as_object().at("pl").as_array()[1]);
    WorkerCredentials worker{QString::number(9000 + i), "w", "pw", ""};
    bids << batch_orders::Bid{QString::fromStdString(id), gpus, perGpu, {{"pl", pl}}, worker};
    servers << QString::fromStdString(id);
  }
  dropAfterActing("/v1/create_flashbid_orders");
  const HttpOrdersRepository::BidsOutcome outcome = await(orders.placeBids(bids, progress));
  EXPECT_EQ(requestsTo("/v1/create_flashbid_orders"), 1u);
  EXPECT_TRUE(outcome.checked);
  EXPECT_FALSE(outcome.unknown) << outcome.message.toStdString();
  // No response is kept, as none was read; the two lists below come from the check and tell the
  // servers apart within one batch.
  EXPECT_FALSE(outcome.response);
  EXPECT_EQ(outcome.rented, QStringList{servers[0]});
  EXPECT_EQ(outcome.notRented, QStringList{servers[1]});
}

TEST_F(LostAnswersTest, LeasingAndStoppingAnOfferWhoseAnswerIsLost) {
  OffersRepository offers(api.gateway());
  const Reply page = market.web("/marlo-api/marlo/offers?limit=1&offset=0", token);
  // `at(0)` throws on an empty page, so the test stops here if the marketplace has no offer to
  // lease.
  const QString id = QString::fromStdString(std::string(page.at("items").as_array().at(0).at("id").as_string()));
  dropAfterActing("/marlo-api/marlo/user/offers/lease/" + id.toStdString());
  const ActionOutcome leased = await(offers.leaseOffer(id, progress));
  EXPECT_EQ(leased.result, Result::Done) << leased.message.toStdString();
  EXPECT_TRUE(leased.checked);
  EXPECT_EQ(requestsTo("/marlo-api/marlo/user/offers/lease/" + id.toStdString()), 1u);

  // The fault is set only after the lease is done, and the stop works on the same offer, so this
  // half relies on the first having succeeded.
  dropAfterActing("/marlo-api/marlo/user/offers/cancel/" + id.toStdString());
  const ActionOutcome stopped = await(offers.cancelOffer(id, progress));
  EXPECT_EQ(stopped.result, Result::Done) << stopped.message.toStdString();
  EXPECT_TRUE(stopped.checked);
  EXPECT_EQ(told, QStringList({"The marketplace may have leased the offer; checking…",
                               "The marketplace may have stopped the offer; checking…"}));
}

TEST_F(LostAnswersTest, WorkersWhoseCreationAnswerIsLostAreReadFromTheFarm) {
  settings.hiveKey = QString::fromStdString(market.market().settings().hiveToken);
  // Has to be the farm named in `multi` below; otherwise the fault would sit on a path that is not
  // requested.
  settings.farmId = QString::number(market.market().settings().farmId);
  WorkersRepository workers(api.gateway(), settings, *store);
  const std::string multi = "/hive/api/v2/farms/" + std::to_string(market.market().settings().farmId) + "/workers/multi";
  dropAfterActing(multi);
  const ActionOutcome outcome = await(workers.fetchAndSaveWorkers(progress));
  EXPECT_EQ(requestsTo(multi), 1u) << "HiveOS was asked twice";
  EXPECT_EQ(outcome.result, Result::Done) << outcome.message.toStdString();
  EXPECT_TRUE(outcome.checked);
  const auto kept = workers.getSavedCredentials();
  // Looks at what was saved, not just at the outcome: ten workers, each with its password,
  // although the reply to their creation never arrived.
  ASSERT_EQ(kept.size(), 10);
  for (const auto& worker : kept) EXPECT_FALSE(worker.password.isEmpty());
}

}  // namespace
