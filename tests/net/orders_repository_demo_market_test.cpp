// The renter's orders over loopback HTTP: from a programmable peer for the failures, from the
// demo marketplace for real orders.

#include "app/core_services.h"
#include "app/service_registry.h"
#include "infrastructure/net/api_client.h"
#include "infrastructure/repositories/hiveos_workers_repository.h"
#include "infrastructure/repositories/orders_repository.h"
#include "infrastructure/services/error_text.h"
#include "infrastructure/storage/preferences_store.h"
#include "infrastructure/services/settings_service.h"
#include "support/demo_market_harness.h"
#include "support/failure_text.h"
#include "support/qt_wait.h"
#include "support/temp_config.h"
#include "support/test_peer.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

using test_support::await;
using test_support::failureOf;

namespace {

// Drives HttpOrdersRepository through a real HTTP client against a peer on loopback and checks the
// orders and grid rows that come back. The fixture fills the process-wide registry and sets the
// current endpoints before a test builds its ApiClient, since the client is handed
// Endpoints::current() at construction. Two tests script the replies themselves around one sample
// order. The third signs in to the demo marketplace and compares fetchOrders with fetchOrderRows.
const char* kOrder = R"({"id":71,"price":2.5,"mrl":7200,"image":"ormix/miner:1","currency":"ORMIX-Blockchain","spend":1.25,
  "ct":1714563910,"specs":{"gpu":"4x RTX 4090"},"si":4321,"my_past_rating":null,"mon_container":0,"flashbid":true,
  "fee":0.1,"creation_fee":0.2})";

// The services fetchOrderRows takes from the registry, over a store in a temporary folder.
class OrdersRepositoryTest : public ::testing::Test {
 protected:
  // The order of these members matters: store is opened from config and settings is built over
  // *store, so each must exist before the next is initialised.
  TempConfig config;
  std::unique_ptr<PreferencesStore> store = config.open();
  std::shared_ptr<SettingsService> settings = std::make_shared<SettingsService>(*store);

  // Call this before constructing an ApiClient or a repository in a test. The reset drops whatever
  // is registered, so the registry holds just the two services made here, both over this fixture's
  // store.
  void registerServices(const QString& marketUrl) {
    Endpoints::setCurrent(Endpoints::forMarketUrl(marketUrl));
    auto& registry = ServiceRegistry::instance();
    registry.reset();
    registry.registerEager<SettingsService>(settings);
    registry.registerEager<WorkersRepository>(std::make_shared<WorkersRepository>(nullptr, *settings, *store));
  }
  // The registry and the endpoints outlive a test. The registered services were built from
  // *settings and *store, so they are let go here, before the fixture's members are destroyed.
  void TearDown() override {
    ServiceRegistry::instance().reset();
    Endpoints::setCurrent(Endpoints::production());
  }
};

TEST_F(OrdersRepositoryTest, RowsOfTheReplyWithTheRigOnTheServer) {
  TestPeer peer;
  registerServices(peer.baseUrl());
  // The farm number goes into the store before settings->init() and comes back as the 55 in
  // worker_link.
  await(store->setString("farmId", "55"));
  await(settings->init());
  // The last value, 4321, equals "si" in kOrder, which is what the order and this rig have in
  // common; 987 then appears in the link and rig-a as the rig's name.
  await(ServiceRegistry::instance().get<WorkersRepository>().appendCredentials({{"987", "rig-a", "pw", "4321"}}));
  ApiClient api{[] { return std::optional<QString>("tok-1"); }, Endpoints::current()};
  HttpOrdersRepository repository(api.gateway(), registryOrderRowContext());

  peer.script("/webapi/marketplace/orders", {200, std::string(R"({"status":"ok","orders":[)") + kOrder + "]}"});
  const auto rows = await(repository.fetchOrderRows());
  ASSERT_EQ(rows.rowCount(), 1u);
  EXPECT_EQ(rows.row(0).value("status"), GridValue("Deploying"));
  EXPECT_EQ(rows.row(0).value("rig_name"), GridValue("rig-a"));
  EXPECT_EQ(rows.row(0).value("worker_link"), GridValue(Endpoints::current().hiveConsoleBase + "/farms/55/workers/987/"));
  const auto request = peer.lastRequest();
  EXPECT_EQ(request.method, "POST");
  // Both sides are parsed, so spacing in the body does not matter, but an extra or missing key
  // fails the comparison.
  EXPECT_EQ(boost::json::parse(request.body), boost::json::parse(R"({"token":"tok-1"})")) << request.body;

  // An empty list is a valid reply: it gives a table without rows, not a failure.
  peer.script("/webapi/marketplace/orders", {200, R"({"status":"ok","orders":[]})"});
  EXPECT_EQ(await(repository.fetchOrderRows()).rowCount(), 0u);
}

TEST_F(OrdersRepositoryTest, AnyFaultFailsTheWholeFetch) {
  TestPeer peer;
  registerServices(peer.baseUrl());
  ApiClient api{[] { return std::optional<QString>("tok-1"); }, Endpoints::current()};
  HttpOrdersRepository repository(api.gateway(), registryOrderRowContext());
  const std::string good = kOrder;
  std::string badId = good;
  // The seven characters "id":71 become "id":"71", so the entry differs from the good order in the
  // type of one value.
  badId.replace(badId.find("\"id\":71"), 7, "\"id\":\"71\"");
  struct Case {
    const char* name;
    TestPeer::Reply reply;
    const char* expected;  // the start of the message
  };
  // In the last two cases a good order comes first, which shows that one bad entry discards the
  // entries before it too.
  const std::vector<Case> cases = {
      {"status error", {200, R"({"status":"error","orders":[]})"}, "Exception: Failed to fetch orders: Exception: Orders request failed."},
      {"no status", {200, R"({"orders":[]})"}, "Exception: Failed to fetch orders: Exception: Orders request failed."},
      {"server error", {500, R"({"error":"boom"})"}, "Exception: Failed to fetch orders: "},
      {"malformed JSON", {200, R"({"status":"ok","orders":[)"}, "Exception: Failed to fetch orders: "},
      {"orders not a list", {200, R"({"status":"ok","orders":{}})"}, "Exception: Failed to fetch orders: Exception: \"orders\" is not a list"},
      {"one id as a text", {200, R"({"status":"ok","orders":[)" + good + "," + badId + "]}"}, "Exception: Failed to fetch orders: Exception: \"id\""},
      {"an entry not an object", {200, R"({"status":"ok","orders":[)" + good + ",7]}"}, "Exception: Failed to fetch orders: Exception: an order is not an object"},
  };
  for (const Case& c : cases) {
    // The scripted reply has to serve two requests, one for fetchOrders and one for
    // fetchOrderRows.
    peer.script("/webapi/marketplace/orders", c.reply);
    const std::string failure = failureOf(repository.fetchOrders());
    // rfind with position 0 tests for a prefix, so the rest of the message, such as a JSON
    // parser's wording, is left open.
    EXPECT_EQ(failure.rfind(c.expected, 0), 0u) << c.name << ": " << failure;
    EXPECT_EQ(failureOf(repository.fetchOrderRows()), failure) << c.name << ": the rows fail the same way";
  }
}

TEST_F(OrdersRepositoryTest, TheDemoUsersOrdersAsRows) {
  demo_market_test::Harness market;
  const std::string token = market.signIn();
  registerServices(QString::fromStdString(market.url()));
  ApiClient api{[token] { return std::optional<QString>(QString::fromStdString(token)); }, Endpoints::current()};
  HttpOrdersRepository repository(api.gateway(), registryOrderRowContext());
  const auto orders = await(repository.fetchOrders());
  const auto rows = await(repository.fetchOrderRows());
  ASSERT_FALSE(orders.empty()) << "the demo account is seeded with orders";
  // This stops the test on a mismatch, because the loop indexes orders by row number. The lists
  // come from two separate requests, so the check also relies on both arriving in the same order.
  ASSERT_EQ(rows.rowCount(), orders.size());
  QSet<QString> statuses;
  for (std::size_t i = 0; i < rows.rowCount(); ++i) {
    const GridRow row = rows.row(i);
    EXPECT_EQ(row.value("id"), GridValue(orders[i].id));
    EXPECT_EQ(row.size(), 29u);
    statuses << row.value("status").text();
    EXPECT_TRUE(row.value("progress").text().endsWith('%'));
  }
  // The statuses found must lie within this set; the seeded orders need not show all four.
  for (const QString& status : statuses) EXPECT_TRUE(QStringList({"Deploying", "Failed", "Deployed", "unknown"}).contains(status)) << status.toStdString();
}

}  // namespace
