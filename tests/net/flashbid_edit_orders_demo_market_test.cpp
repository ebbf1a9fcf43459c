// Changing the price and overclocking of orders through the marketplace v1 API: the request
// body, the "auth" header, and what the orders repository makes of the answers of a programmable
// peer and of the demo marketplace.

#include "domain/entities/order.h"
#include "foundation/json_text.h"
#include "infrastructure/net/api_client.h"
#include "infrastructure/market/market_v1_calls.h"
#include "infrastructure/repositories/orders_repository.h"
#include "infrastructure/storage/preferences_store.h"
#include "infrastructure/services/settings_service.h"
#include "domain/rules/gpu_count.h"
#include "support/demo_market_harness.h"
#include "support/qt_wait.h"
#include "support/temp_config.h"
#include "support/test_peer.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

using test_support::await;

namespace {

// The count is taken from the beginning of the text, so "2x" gives 2 but the "4X" at the end of a
// name gives 1. An empty text gives 1 as well, and so does a number too large for an int.
TEST(GpuCount, FromTheDescription) {
  for (const auto& [text, count] : std::vector<std::pair<QString, int>>{{"2x GeForce RTX 3090", 2},
                                                                         {"GeForce RTX 4090", 1},
                                                                         {"12x RTX A6000", 12},
                                                                         {"RTX 3080 4X", 1},
                                                                         {"", 1},
                                                                         {"99999999999x RTX", 1}})
    EXPECT_EQ(utils::extractCountX(text), count) << text.toStdString();
}

TEST(EditOrderBody, OneObjectWithAnEntryPerGpu) {
  // The fields go in by position. Four GPUs give four equal "oc" entries, and a setting without a
  // value is left out of each entry, not written as null.
  EditOrder edit{71, 0.25, 4, 200, std::nullopt, 1500, std::nullopt, std::nullopt};
  EXPECT_EQ(json_text::write(market_v1_calls::editBody(edit)),
            R"([{"order_id":71,"price":0.25,"oc":[{"pl":200,"core_lock":1500},{"pl":200,"core_lock":1500},)"
            R"({"pl":200,"core_lock":1500},{"pl":200,"core_lock":1500}]}])");
  // With everything set, 7000 goes to "mem_lock", 1400 to "core_lock", -200 to "mem_offset" and
  // 100 to "core_offset". The whole price 3 is written as 3.0, so it stays a floating-point
  // number.
  edit = EditOrder{8, 3, 1, 150, 7000, 1400, -200, 100};
  EXPECT_EQ(json_text::write(market_v1_calls::editBody(edit)),
            R"([{"order_id":8,"price":3.0,"oc":[{"pl":150,"core_lock":1400,"mem_lock":7000,"core_offset":100,"mem_offset":-200}]}])");
}

class EditOrdersTest : public ::testing::Test {
 protected:
  // The order of these members matters: the store is opened from the config and the settings refer
  // to the store, so they are built in this order and destroyed in reverse.
  TempConfig config;
  std::unique_ptr<PreferencesStore> store = config.open();
  SettingsService settings{*store};
  // The current endpoints are shared by the whole process. Without this, a later test could go on
  // talking to a peer that no longer exists.
  void TearDown() override { Endpoints::setCurrent(Endpoints::production()); }

  // The key is passed as a function that reads the settings, so a key saved later reaches a client
  // that already exists. The function holds this fixture's address, so the client must not outlive
  // the fixture.
  ApiClient clientWithKey(std::optional<QString> token) {
    return ApiClient{[token] { return token; }, Endpoints::current(),
                     MarketGateway::Credentials{[this] { return settings.userAuthKey; }, {}}};
  }
  // "done", "refused", "unknown", or "failed: " and the failure.
  static std::string resultOf(QCoro::Task<ActionOutcome>&& task) {
    // Runs the task to its end and folds its outcome and its exceptions into one text, so that a
    // table of cases can compare them all alike.
    try {
      const ActionOutcome outcome = await(std::move(task));
      return outcome.done() ? "done" : outcome.unknown() ? "unknown" : "refused";
    } catch (const std::exception& e) {
      return std::string("failed: ") + e.what();
    }
  }
};

TEST_F(EditOrdersTest, OkOnlyWhenTheOrderIsListedAsUpdated) {
  TestPeer peer;
  // The endpoints have to be set before the client is made, because clientWithKey copies in
  // whatever is current at that time.
  Endpoints::setCurrent(Endpoints::forMarketUrl(peer.baseUrl()));
  ApiClient api = clientWithKey(QStringLiteral("tok"));
  HttpOrdersRepository repository(api.gateway());
  const EditOrder edit{71, 0.5, 2, 200, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  const std::string path = "/v1/edit_flashbid_orders";

  peer.script(path, {200, R"({"success_to_update_ids":[70,71]})"});
  EXPECT_EQ(resultOf(repository.editOrder(edit)), "done");
  // A clear answer needs no second look: the orders aren't fetched after it.
  EXPECT_EQ(peer.requestCount(), 1u);
  const auto request = peer.lastRequest();
  EXPECT_EQ(request.header("auth"), "") << "no key stored: an empty auth header";
  EXPECT_EQ(boost::json::parse(request.body), market_v1_calls::editBody(edit)) << "a list: no token added";

  await(settings.saveSettings("key-1", "", ""));
  // An answer of 200 that cannot be read may mean the order changed: the orders tell, and here
  // they cannot be read either (the peer has none to give).
  struct Case {
    const char* name;
    TestPeer::Reply reply;
    std::string result;
  };
  // A readable list without the number 71 is a refusal, and the text "71" doesn't count as the
  // number. Without a readable list the outcome is unknown. With a status other than 200 the edit
  // has failed, even if the body names 71.
  for (const Case& c : {Case{"not listed", {200, R"({"success_to_update_ids":[70]})"}, "refused"},
                        Case{"id as a text", {200, R"({"success_to_update_ids":["71"]})"}, "refused"},
                        Case{"no list", {200, R"({"failed":[71]})"}, "unknown"},
                        Case{"not an object", {200, R"([71])"}, "unknown"},
                        Case{"malformed", {200, R"({"success_to_update_ids":[71)"}, "unknown"},
                        Case{"server error", {500, R"({"success_to_update_ids":[71]})"}, "failed: Failed to edit order: "},
                        Case{"refused key", {401, R"({"error":"bad key"})"}, "failed: Failed to edit order: "}}) {
    // Clearing drops the requests of the case before, so the first one recorded is this case's
    // edit. An unknown outcome may add a request for the orders after it, which is why the first
    // is checked and not the last.
    peer.clear();
    peer.script(path, c.reply);
    // Only the beginning is compared, because a failure goes on with details after the fixed
    // words.
    EXPECT_EQ(resultOf(repository.editOrder(edit)).substr(0, c.result.size()), c.result) << c.name;
    EXPECT_EQ(peer.requests().front().header("auth"), "key-1") << c.name;
  }
}

TEST_F(EditOrdersTest, TheDemoMarketplaceTakesANewPriceForASpotOrder) {
  demo_market_test::Harness market;
  const std::string token = market.signIn();
  Endpoints::setCurrent(Endpoints::forMarketUrl(QString::fromStdString(market.url())));
  ApiClient api = clientWithKey(QString::fromStdString(token));
  await(settings.saveSettings("demo-api-key", "", ""));
  HttpOrdersRepository repository(api.gateway());

  const auto orders = market.web("/webapi/marketplace/orders", token);
  const boost::json::object* spot = nullptr;
  // The order must also have "stock_pl", since its first entry is used below as the power limit.
  // If several orders fit, the last one is taken.
  for (const auto& o : orders.at("orders").as_array())
    if (o.as_object().at("flashbid").as_bool() && o.as_object().at("specs").as_object().contains("stock_pl")) spot = &o.as_object();
  ASSERT_NE(spot, nullptr) << "the demo account has a spot order";
  const std::int64_t id = spot->at("id").as_int64();
  const QString gpu = json_text::toQString(spot->at("specs").as_object().at("gpu").as_string());
  // Doubling makes the new price differ from the old one, so finding it in the feed later proves
  // that the edit took effect.
  const double price = spot->at("price").to_number<double>() * 2;
  // The card's own power limit, which the marketplace accepts for it.
  const std::int64_t pl = spot->at("specs").as_object().at("stock_pl").as_array().at(0).as_int64();
  // The count comes from the GPU description, so "4x" in front gives four entries, one for each
  // card of the server.
  const EditOrder edit{id, price, utils::extractCountX(gpu), pl, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  EXPECT_EQ(resultOf(repository.editOrder(edit)), "done");
  bool seen = false;
  const auto after = market.web("/webapi/marketplace/orders", token);
  for (const auto& o : after.at("orders").as_array())
    if (o.as_object().at("id").as_int64() == id) seen = o.as_object().at("price").to_number<double>() == price;
  EXPECT_TRUE(seen) << "the new price is the order's";

  // Everything but the price is as in the accepted edit, so -1 is the reason for the refusal; the
  // next case changes the GPU count alone in the same way.
  EXPECT_EQ(resultOf(repository.editOrder(EditOrder{id, -1, edit.gpuCount, pl, {}, {}, {}, {}})), "refused") << "a refused price";
  EXPECT_EQ(resultOf(repository.editOrder(EditOrder{id, price, edit.gpuCount + 1, pl, {}, {}, {}, {}})), "refused")
      << "an entry per GPU, no more";

  // The answer lost after the marketplace took the new price: the order's price tells.
  sim::FaultRule lost;
  // The fault is tied to the edit's path, so the request for the orders that settles the matter
  // still gets its answer.
  lost.path = "/v1/edit_flashbid_orders";
  lost.dropAfterActing = true;
  market.market().faults().add(lost);
  // Half as much again as the price now in force, so seeing it in the orders can't be the result
  // of the earlier edit.
  const EditOrder again{id, price * 1.5, edit.gpuCount, pl, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  EXPECT_EQ(resultOf(repository.editOrder(again)), "done");
}

}  // namespace
