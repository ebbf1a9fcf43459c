// The servers feed, prices and balances over loopback HTTP.

#include "domain/entities/app_exception.h"
#include "infrastructure/net/api_client.h"
#include "infrastructure/repositories/rent_repository.h"
#include "infrastructure/services/error_text.h"
#include "foundation/json_text.h"
#include "infrastructure/storage/preferences_store.h"
#include "support/failure_text.h"
#include "support/qt_wait.h"
#include "support/temp_config.h"
#include "support/test_peer.h"

#include <boost/json.hpp>
#include <cmath>
#include <algorithm>
#include <gtest/gtest.h>

using test_support::await;
using test_support::failureOf;
using test_support::waitUntil;

namespace {

// Checks how RentRepository turns the servers feed, coin prices and mining estimates into grid
// rows, and how it reads wallet balances and the user id. SetUp scripts steady replies for prices
// and estimates, and a test adds the servers it wants with serveServers before fetching. The
// derived cells combine all three replies, so the numbers expected below follow from the two
// constants here together with each server's own JSON. Later tests override single replies to see
// which faults fail the fetch, what is cached and what is stored.
const char* kPrices = R"({"status":"ok","coin_prices_in_usd":{"bitcoin":65000.5,"ORMIX-Blockchain":0.5}})";
// Revenue is per device and day. Servers name their hardware differently from these entries, so a
// GPU is matched by its normalised name: "GeForce RTX 3080" and "RTX 3080" both become "nvidia rtx
// 3080".
const char* kHashrates = R"({"status":"ok","data":{
  "gpuEstimates":{"a":{"device":{"name":"NVIDIA GeForce RTX 4090"},"revenue24":{"ticker":"KAS","revenueUSD24":1.5}},
                  "b":{"device":{"name":"RTX 3080"},"revenue24":{"ticker":"ETC","revenueUSD24":0.75}}},
  "cpuEstimates":{"c":{"device":{"name":"AMD EPYC 7302 16-Core Processor"},"revenue24":{"ticker":"XMR","revenueUSD24":0.25}},
                  "d":{"device":{"name":"Intel(R) Xeon(R) CPU E5-2680 v4 @ 2.40GHz"},"revenue24":{"ticker":"XMR","revenueUSD24":0.1}}}}})";

class RentRepositoryTest : public ::testing::Test {
 protected:
  // peer comes first because the initialiser of api asks it for its address; config likewise
  // precedes store.
  TestPeer peer;
  TempConfig config;
  std::unique_ptr<PreferencesStore> store = config.open();
  ApiClient api{[] { return std::optional<QString>("tok"); }, Endpoints::forMarketUrl(peer.baseUrl())};
  std::unique_ptr<RentRepository> repository;

  // The repository sends nothing until a test fetches, so the replies may be scripted after it is
  // built. Both replies stay in place for the whole test unless it scripts that path again.
  void SetUp() override {
    Endpoints::setCurrent(Endpoints::forMarketUrl(peer.baseUrl()));
    repository = std::make_unique<RentRepository>(api.gateway(), *store);
    peer.script("/webapi/coins/usd/prices", {200, kPrices});
    peer.script("/webapi/mc_data", {200, kHashrates});
  }
  // The current endpoints are shared by the whole process, so a later test would otherwise inherit
  // the address of a peer that is gone.
  void TearDown() override { Endpoints::setCurrent(Endpoints::production()); }

  // Both arguments are pasted into the reply as raw JSON and must be arrays. The second lists
  // server ids: "[101]" is what makes my_server true for the server with id 101.
  void serveServers(const std::string& servers, const std::string& mine = "[]") {
    peer.script("/webapi/marketplace/servers",
                {200, R"({"status":"ok","all_servers":)" + servers + R"(,"my_servers":)" + mine + "}"});
  }
  // The rows of the feed, one map per server.
  std::vector<GridRow> fetchRows() {
    const GridTable table = await(repository->fetchRentServers());
    std::vector<GridRow> rows;
    for (std::size_t r = 0; r < table.rowCount(); ++r) rows.push_back(table.row(r));
    return rows;
  }
};

TEST_F(RentRepositoryTest, FieldsInOrderWithDerivedValues) {
  serveServers(R"([{"id":101,"owner":7,"mrl":72,"price":{"on_demand":{"ORMIX-Blockchain":4,"bitcoin":0.0001},"spot":{"ORMIX-Blockchain":2.5}},
    "rented":false,"specs":{"mb":"X570","cpu":"AMD EPYC 7302 16-Core Processor","cpus":"16/32","ram":64.0,"disk":"nvme 1TB","disk_speed":3000,
    "gpu":"4x NVIDIA GeForce RTX 4090","gpuram":24,"net":{"cc":"DE","down":900.5,"up":500},"pcie_rev":4,"pcie_width":16,
    "backend_version":9,"xfs":true,"stock_oc":{"core":0},"pl":[250,250],"stock_pl":[250,250]},
    "rating":{"avg":4.5,"cnt":12},"reliability":0.99,"gpu_array":["RTX 4090","RTX 4090","RTX 4090","RTX 4090"],
    "allowed_coins":["bitcoin","ORMIX-Blockchain"],"cuda_version":"12.2","oc":null}])",
               "[101]");
  const auto rows = fetchRows();
  ASSERT_EQ(rows.size(), 1u);
  const GridRow& row = rows[0];
  QStringList fieldNames;
  for (const auto& [field, value] : row.entries()) fieldNames << field;
  // Joining the names pins their order as well as the set, so adding, renaming or moving a field
  // means changing this list.
  EXPECT_EQ(fieldNames.join(","),
            "rig_id,my_server,owner_id,mrl,gpu_coin,gpu_coin_revenue,cpu_coin,cpu_coin_revenue,mining,on_demand_ormix,"
            "on_demand_ormix_usd,on_demand_ormix_usd_gpu,spot_ormix,spot_ormix_usd,spot_ormix_usd_gpu,rented,mb,cpu,cpus,ram,"
            "disk,disk_speed,gpu,gpuram,net_cc,net_down,net_up,pcie_rev,pcie_width,rating_avg,rating_cnt,reliability,gpu_array,"
            "allowed_btc,allowed_ormix,backend_version,cuda_version,xfs,stock_oc,oc,pl,stock_pl,mainline");
  EXPECT_EQ(row.value("rig_id").textForm(), "101");
  EXPECT_TRUE(row.value("my_server").toBool());
  EXPECT_EQ(row.value("gpu_coin").textForm(), "KAS");
  EXPECT_EQ(row.value("gpu_coin_revenue").textForm(), "6.0") << "1.5 a day for each of 4 GPUs";
  EXPECT_EQ(row.value("cpu_coin").textForm(), "XMR");
  EXPECT_EQ(row.value("cpu_coin_revenue").textForm(), "0.25");
  // A number taken straight from the feed keeps its form: 4 stays "4" and 64.0 stays "64.0",
  // whereas computed values are doubles and read "2.0".
  EXPECT_EQ(row.value("on_demand_ormix").textForm(), "4") << "as sent";
  // 4 coins at 0.5 dollars make 2.0; shared among the four entries of gpu_array that is 0.5 per
  // GPU. The spot price works alike: 2.5 coins make 1.25.
  EXPECT_EQ(row.value("on_demand_ormix_usd").textForm(), "2.0");
  EXPECT_EQ(row.value("on_demand_ormix_usd_gpu").textForm(), "0.5");
  EXPECT_EQ(row.value("spot_ormix_usd").textForm(), "1.25");
  // The GPU revenue of 6.0 lies above both the on-demand price of 2.0 and the spot price of 1.25.
  EXPECT_EQ(row.value("mining").textForm(), "true");
  EXPECT_EQ(row.value("rented").textForm(), "false");
  EXPECT_EQ(row.value("ram").textForm(), "64.0");
  EXPECT_EQ(row.value("net_cc").textForm(), "DE");
  EXPECT_EQ(row.value("net_down").textForm(), "900.5");
  EXPECT_EQ(row.value("gpu_array").textForm(), "RTX 4090, RTX 4090, RTX 4090, RTX 4090");
  EXPECT_TRUE(row.value("allowed_btc").toBool());
  EXPECT_EQ(row.value("pl").textForm(), "250, 250");
  // True because the power limits in pl equal those in stock_pl.
  EXPECT_EQ(row.value("mainline").textForm(), "true");
  // The oc field is in the row with a null value, whereas the bitcoin price in the feed gets no
  // field at all; hence isNull here and contains on the next line.
  EXPECT_TRUE(row.value("oc").isNull());
  EXPECT_FALSE(row.contains("on_demand_btc"));
  // The estimates are asked for beside the servers, so either may come first.
  const auto requests = peer.requests();
  const auto request = std::find_if(requests.begin(), requests.end(), [](const auto& r) { return r.path == "/webapi/marketplace/servers"; });
  // Stops the test here, since request is dereferenced below.
  ASSERT_NE(request, requests.end());
  EXPECT_EQ(request->body, R"({"token":"tok"})");
}

TEST_F(RentRepositoryTest, EdgeCasesOfTheRowMapping) {
  // Each server leaves out or bends something. The GPU count comes from the length of gpu_array,
  // not from the text in specs: server 4 has no "2x" in its name, yet earns 2 times 0.75.
  serveServers(R"([
    {"id":1,"gpu_array":["GTX 1080 Ti"],"specs":{"gpu":"GTX 1080 Ti","cpu":"Intel(R) Xeon(R) CPU E5-2680 v4 @ 2.40GHz","pl":[300,250],"stock_pl":[250,250]},
     "price":{"on_demand":{"ORMIX-Blockchain":3}}},
    {"id":2,"gpu_array":[],"price":{"on_demand":{"ORMIX-Blockchain":1},"spot":{"ORMIX-Blockchain":0}}},
    {"id":3,"gpu_array":["RTX 3080"],"specs":{"gpu":"GeForce RTX 3080"},"price":{"on_demand":{"ORMIX-Blockchain":1.5},"spot":{"ORMIX-Blockchain":4}},"rented":true},
    {"id":4,"gpu_array":["RTX 3080","RTX 3080"],"specs":{"gpu":"RTX 3080"},"price":{}}
  ])",
               "[]");
  const auto rows = fetchRows();
  ASSERT_EQ(rows.size(), 4u);
  // No GPU estimate, a CPU name that keeps its marks and so does not match.
  EXPECT_TRUE(rows[0].value("gpu_coin").isNull());
  EXPECT_EQ(rows[0].value("gpu_coin_revenue").textForm(), "0.0");
  EXPECT_TRUE(rows[0].value("cpu_coin").isNull());
  EXPECT_EQ(rows[0].value("spot_ormix_usd").textForm(), "0.0") << "no spot price";
  // The first power limit is 300 against a stock value of 250.
  EXPECT_EQ(rows[0].value("mainline").textForm(), "false");
  // A missing flag stays null and is not turned into false.
  EXPECT_EQ(rows[0].value("rented").textForm(), "null");
  EXPECT_EQ(rows[0].value("mining").textForm(), "false");
  EXPECT_FALSE(rows[0].value("my_server").toBool());
  EXPECT_TRUE(rows[0].value("allowed_btc").isNull()) << "no list, no flag";
  // Zero GPUs: infinite per-GPU price, or not a number for a zero price.
  EXPECT_TRUE(std::isinf(rows[1].value("on_demand_ormix_usd_gpu").toDouble()));
  EXPECT_TRUE(std::isnan(rows[1].value("spot_ormix_usd_gpu").toDouble()));
  EXPECT_EQ(rows[1].value("mainline").textForm(), "true") << "two absent lists are equal";
  // Revenue equal to the on-demand price, spot price higher: not mining.
  EXPECT_EQ(rows[2].value("gpu_coin_revenue").textForm(), "0.75");
  // 1.5 coins at 0.5 dollars equal the revenue of one RTX 3080 exactly, so this row sits on the
  // boundary. The spot price of 4 coins comes to 2.0.
  EXPECT_EQ(rows[2].value("on_demand_ormix_usd").textForm(), "0.75");
  EXPECT_EQ(rows[2].value("mining").textForm(), "false");
  EXPECT_EQ(rows[2].value("rented").textForm(), "true");
  // No spot price at all: mining as soon as there is revenue.
  EXPECT_EQ(rows[3].value("gpu_coin_revenue").textForm(), "1.5");
  EXPECT_EQ(rows[3].value("mining").textForm(), "true");
}

TEST_F(RentRepositoryTest, NameNormalisation) {
  // A leading count and the word GeForce go, runs of spaces shrink to one, the rest is lowered,
  // and "nvidia" is put in front unless the name already has it.
  const std::vector<std::pair<QString, QString>> gpus = {
      {"8x NVIDIA GeForce RTX 4090", "nvidia rtx 4090"}, {"GeForce RTX 3080", "nvidia rtx 3080"},
      {"  Tesla   V100 ", "nvidia tesla v100"}, {"2x  A100", "nvidia a100"}, {"NVIDIA H100 80GB HBM3", "nvidia h100 80gb hbm3"}};
  for (const auto& [name, key] : gpus) EXPECT_EQ(RentRepository::formatGpuName(name), key) << name.toStdString();
  // Capitals decide what is removed: "(R)" and a clock ending in "GHz" go, but "(r)" and "2.40ghz"
  // stay. "CPU" goes in either case, while "(TM)" is kept and merely lowered.
  const std::vector<std::pair<QString, QString>> cpus = {
      {"Intel(R) Core(TM) i9-9900K CPU @ 3.60GHz", "intel core(tm) i9-9900k"},
      {"AMD EPYC 7302 16-Core Processor", "amd epyc 7302 16-core processor"},
      {"Intel(r) Xeon cpu @ 2.40ghz", "intel(r) xeon @ 2.40ghz"},
      {"Intel(R) Xeon(R) CPU E5-2680 v4 @ 2.40GHz", "intel xeon e5-2680 v4"}};
  for (const auto& [name, key] : cpus) EXPECT_EQ(RentRepository::formatCpuName(name), key) << name.toStdString();
}

TEST_F(RentRepositoryTest, FailuresOfTheFeed) {
  struct Case {
    const char* name;
    std::string path;
    TestPeer::Reply reply;
    std::string message;
  };
  // A fault in the estimates fails the feed as well, even with a good servers reply. A missing
  // gpu_array is an error, although an empty one is accepted. Where the expected text is just
  // "Exception: ", the rest of the message is left open.
  const std::vector<Case> cases = {
      {"servers status error", "/webapi/marketplace/servers", {200, R"({"status":"error"})"},
       "Exception: Failed to fetch servers: Exception: Rent request failed."},
      {"servers 500", "/webapi/marketplace/servers", {500, "down", "text/plain"}, "Exception: Failed to fetch servers: "},
      {"servers malformed", "/webapi/marketplace/servers", {200, "{\"status\":"}, "Exception: Failed to fetch servers: "},
      {"no all_servers", "/webapi/marketplace/servers", {200, R"({"status":"ok","my_servers":[]})"}, "Exception: "},
      {"no gpu_array", "/webapi/marketplace/servers",
       {200, R"({"status":"ok","all_servers":[{"id":1}],"my_servers":[]})"}, "Exception: "},
      {"price not a number", "/webapi/marketplace/servers",
       {200, R"({"status":"ok","all_servers":[{"id":1,"gpu_array":[],"price":{"spot":{"ORMIX-Blockchain":"x"}}}],"my_servers":[]})"},
       "Exception: "},
      {"hashrates status", "/webapi/mc_data", {200, R"({"status":"nope"})"},
       "Exception: Failed to fetch hashrates: Exception: Hashrates request failed."},
      {"estimate without ticker", "/webapi/mc_data",
       {200, R"({"status":"ok","data":{"gpuEstimates":{"a":{"device":{"name":"x"},"revenue24":{"revenueUSD24":1}}},"cpuEstimates":{}}})"},
       "Exception: Failed to fetch hashrates: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new repository for each case, so nothing loaded in an earlier case can stand in for the
    // reply under test.
    RentRepository fresh(api.gateway(), *store);
    serveServers("[]");
    // Replaces one reply for a single request; the other paths go on giving their good replies.
    peer.scriptOnce(c.path, c.reply);
    const std::string message = failureOf(fresh.fetchRentServers());
    EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
  }
}

TEST_F(RentRepositoryTest, PricesAreCachedForTheFeedButFetchedAnewDirectly) {
  serveServers("[]");
  // This load puts the price of 0.5 in the cache, before the peer starts to quote 2.
  await(repository->fetchRentServers());
  peer.script("/webapi/coins/usd/prices", {200, R"({"status":"ok","coin_prices_in_usd":{"bitcoin":1,"ORMIX-Blockchain":2}})"});
  EXPECT_EQ(await(repository->prices()).ormixUsd, 0.5) << "the first load's price stays";
  EXPECT_EQ(await(repository->fetchPrices()).ormixUsd, 2.0);
  // fetchPrices returned 2.0 without replacing the cached price, so the feed's conversions keep
  // using 0.5.
  EXPECT_EQ(await(repository->prices()).ormixUsd, 0.5);
  int priceRequests = 0;
  for (const auto& r : peer.requests()) priceRequests += r.path == "/webapi/coins/usd/prices";
  // One request came from the feed and one from fetchPrices; the two calls of prices() sent none.
  EXPECT_EQ(priceRequests, 2);
}

TEST_F(RentRepositoryTest, BalancesAndTheUserId) {
  peer.scriptOnce("/webapi/balances",
                  {200, R"({"status":"ok","wallets":[{"name":"ORMIX-Blockchain","balance":120},{"name":"bitcoin","balance":0.5}],"user_id":48213})"});
  const Balances balances = await(repository->fetchBalances());
  EXPECT_EQ(balances.btcBalance, 0.5);
  EXPECT_EQ(balances.ormixBalance, 120.0);
  // The id arrives as a number and is kept as text.
  EXPECT_EQ(repository->getUserId(), QString("48213"));

  peer.scriptOnce("/webapi/balances", {200, R"({"status":"ok","wallets":[{"name":"bitcoin","balance":1},{"name":"ORMIX-Blockchain","balance":2}]})"});
  await(repository->fetchBalances());
  // A reply without user_id overwrites the earlier id with the text "null", which differs from
  // having no stored id.
  EXPECT_EQ(repository->getUserId(), QString("null"));

  // Clears that "null", so the last check can tell whether the failing fetch stored its id of 5.
  await(store->remove("user_id"));
  peer.scriptOnce("/webapi/balances", {200, R"({"status":"ok","wallets":[{"name":"ORMIX-Blockchain","balance":2}],"user_id":5})"});
  try {
    await(repository->fetchBalances());
    // Without this the test would pass if the missing bitcoin wallet raised no exception.
    FAIL();
  } catch (const AppException& e) {
    EXPECT_TRUE(e.message().startsWith("Failed to fetch balances: ")) << e.message().toStdString();
  }
  EXPECT_FALSE(repository->getUserId()) << "not stored when the wallets are incomplete";
}

}  // namespace
