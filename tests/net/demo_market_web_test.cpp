// The demo marketplace's web API: the servers feed, estimates, prices and balances, and the
// token check of every web endpoint.
#include "support/demo_market_harness.h"

#include <QRegularExpression>
#include <QString>
#include <set>

using namespace demo_market_test;

namespace {

// The client's two name normalisations, to check that estimates match most but not all models.
std::string gpuKey(std::string name) {
  // "4x NVIDIA GeForce RTX 3090" loses its count and "geforce" and becomes "nvidia rtx 3090". A
  // short "2x RTX 3090" gets the maker's name put in front and ends at the same key.
  QString s = QString::fromStdString(name).toLower();
  // The pattern is tied to the beginning, so a count is removed there and nowhere else: "rtx 3080
  // 4x" keeps its ending.
  s.replace(QRegularExpression("^\\d+x\\s*"), "");
  s.replace(QRegularExpression("\\bgeforce\\b"), "");
  s = s.trimmed();
  if (!s.contains("nvidia")) s = "nvidia " + s;
  // Taking "geforce" out of the middle leaves two spaces, which would make a different key if they
  // weren't merged.
  s.replace(QRegularExpression("\\s+"), " ");
  return s.trimmed().toStdString();
}

// "Intel(R) Core(TM) i9-9900K CPU @ 3.60GHz" becomes "intel core(tm) i9-9900k". The "(TM)" stays,
// since the pattern covers "(R)" and the clock but not that mark.
std::string cpuKey(std::string name) {
  QString s = QString::fromStdString(name);
  // The clock is matched with its decimals, so "@ 3.60GHz" is removed while "@ 3GHz" would stay.
  s.replace(QRegularExpression("(\\(R\\)|@\\s*\\d+\\.\\d+GHz)"), "");
  QStringList words = s.trimmed().split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
  QStringList kept;
  // "CPU" is dropped as a whole word in any case of letters; a word that merely contains it is
  // kept.
  for (const auto& w : words)
    if (w.toLower() != "cpu") kept << w;
  return kept.join(" ").toLower().toStdString();
}

}  // namespace

TEST(DemoMarketWeb, EveryWebEndpointWantsAValidToken) {
  Harness h;
  // The lease and cancel paths end in "x", which is no real offer. They still have to answer 401,
  // so the token is checked before the offer is looked up.
  const std::vector<std::string> paths = {"/webapi/marketplace/servers", "/webapi/mc_data", "/webapi/coins/usd/prices",
                                          "/webapi/balances", "/webapi/marketplace/orders", "/webapi/create_order",
                                          "/webapi/marketplace/cancel_order", "/webapi/marketplace/reset_container",
                                          "/marlo-api/marlo/offers", "/marlo-api/marlo/user/offers",
                                          "/marlo-api/marlo/user/offers/lease/x", "/marlo-api/marlo/user/offers/cancel/x"};
  for (const auto& path : paths) {
    // An empty body is a missing token and gives 401, like a wrong one. Broken JSON, or JSON that
    // isn't an object, gives 400, because no token can be looked for in it.
    const Reply none = h.post(path, std::string());
    EXPECT_EQ(none.status, 401) << path;
    EXPECT_TRUE(none.json.is_object() && none.object().contains("error")) << path;
    EXPECT_EQ(h.post(path, json::object{{"token", "wrong"}}).status, 401) << path;
    EXPECT_EQ(h.post(path, std::string("{\"token\":")).status, 400) << path;
    EXPECT_EQ(h.post(path, std::string("[\"token\"]")).status, 400) << path;
  }
}

TEST(DemoMarketWeb, TokenAlsoInQueryAndInTheBodyOfAGet) {
  Harness h;
  const std::string token = h.signIn();
  EXPECT_EQ(h.post("/webapi/balances?token=" + token, std::string()).status, 200);
  // A GET with a body is unusual, but the token has to be found there too. The last request, with
  // no token anywhere, shows that the successes are due to the token.
  const Reply mc = h.getWithBody("/webapi/mc_data", json::object{{"token", token}});
  ASSERT_EQ(mc.status, 200) << mc.body;
  EXPECT_EQ(mc.at("status").as_string(), "ok");
  EXPECT_EQ(h.get("/webapi/mc_data?token=" + token).status, 200);
  EXPECT_EQ(h.get("/webapi/mc_data").status, 401);
}

TEST(DemoMarketWeb, GetBodiesDoNotSpoilTheNextRequestOnTheSameConnection) {
  Harness h;
  const std::string token = h.signIn();
  auto client = h.client();
  // Keep-alive puts both requests of a round on one connection. If the server left the GET's body
  // unread, those bytes would be taken for the start of the POST that follows.
  client->set_keep_alive(true);
  for (int i = 0; i < 5; ++i) {
    // The request is filled in by hand so that a GET can carry a body.
    httplib::Request get;
    get.method = "GET";
    get.path = "/webapi/mc_data";
    get.body = "{\"token\":\"" + token + "\"}";
    get.set_header("Content-Type", "application/json");
    const auto r1 = client->send(get);
    ASSERT_TRUE(r1);
    EXPECT_EQ(r1->status, 200);
    const auto r2 = client->Post("/webapi/balances", "{\"token\":\"" + token + "\"}", "application/json");
    ASSERT_TRUE(r2);
    EXPECT_EQ(r2->status, 200) << r2->body;
  }
}

TEST(DemoMarketWeb, ServersCarryEveryFieldTheClientReads) {
  // With 1500 servers even the rare gaps turn up, so the counts at the end can demand at least one
  // of each.
  Harness h(testSettings(1500));
  const std::string token = h.signIn();
  const Reply r = h.web("/webapi/marketplace/servers", token);
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.contentType, "application/json");
  EXPECT_EQ(r.at("status").as_string(), "ok");
  const auto& servers = r.at("all_servers").as_array();
  ASSERT_EQ(servers.size(), 1500u);
  const auto& mine = r.at("my_servers").as_array();
  EXPECT_EQ(mine.size(), 3u);

  std::set<std::int64_t> ids;
  int withoutNet = 0, withoutRented = 0, withoutSpot = 0, emptyGpus = 0, withoutCoins = 0, bothCoins = 0,
      withoutPl = 0, mainline = 0, rented = 0, shortNames = 0;
  for (const auto& item : servers) {
    const auto& s = item.as_object();
    // insert() reports false in its second value for an id already in the set, so this also checks
    // that ids are unique.
    EXPECT_TRUE(ids.insert(asInt(s.at("id"))).second);
    EXPECT_TRUE(s.at("owner").is_int64());
    EXPECT_TRUE(s.at("mrl").is_int64());
    ASSERT_TRUE(s.at("gpu_array").is_array());  // always present, sometimes empty
    if (s.at("gpu_array").as_array().empty()) ++emptyGpus;
    const auto& price = s.at("price").as_object();
    // The "on_demand" object has to be there, but it may lack a price in this coin; if there is
    // one, it must be a number.
    if (const auto* od = price.at("on_demand").as_object().if_contains("ORMIX-Blockchain")) { EXPECT_TRUE(od->is_number()); }
    if (!price.contains("spot")) ++withoutSpot;
    if (const auto* rentedValue = s.if_contains("rented")) {
      EXPECT_TRUE(rentedValue->is_bool());
      rented += rentedValue->as_bool();
    } else {
      ++withoutRented;
    }
    const auto& specs = s.at("specs").as_object();
    // "cpus" and "disk" are texts in this feed although they may look like amounts, while the keys
    // of the next loop are real numbers. A client has to read them accordingly.
    for (const char* key : {"mb", "cpu", "cpus", "disk", "gpu"}) EXPECT_TRUE(specs.at(key).is_string()) << key;
    for (const char* key : {"ram", "disk_speed", "gpuram", "pcie_rev", "pcie_width", "backend_version", "xfs"})
      EXPECT_TRUE(specs.at(key).is_number()) << key;
    EXPECT_TRUE(specs.at("stock_oc").is_bool());
    const std::string gpu(specs.at("gpu").as_string());
    EXPECT_NE(gpu.find("x "), std::string::npos) << gpu;  // "4x NVIDIA GeForce RTX 3090"
    if (gpu.find("NVIDIA") == std::string::npos) ++shortNames;
    if (const auto* net = specs.if_contains("net")) {
      EXPECT_TRUE(net->as_object().at("cc").is_string());
      EXPECT_TRUE(net->as_object().at("down").is_number());
    } else {
      ++withoutNet;
    }
    const auto* pl = specs.if_contains("pl");
    const auto* stockPl = specs.if_contains("stock_pl");
    if (!pl) ++withoutPl;
    // Counts servers with neither power limit or with both and equal. One limit without the other,
    // or two that differ, doesn't count.
    if ((!pl && !stockPl) || (pl && stockPl && *pl == *stockPl)) ++mainline;
    if (const auto* coins = s.if_contains("allowed_coins")) {
      if (coins->as_array().size() == 2) ++bothCoins;
    } else {
      ++withoutCoins;
    }
    EXPECT_TRUE(s.at("reliability").is_number());
    EXPECT_TRUE(s.at("cuda_version").is_number());
  }
  // Realistic shares, with a small share of missing fields and empty lists.
  EXPECT_GT(withoutNet, 0);
  EXPECT_GT(withoutRented, 0);
  EXPECT_GT(withoutSpot, 0);
  EXPECT_GT(emptyGpus, 0);
  EXPECT_GT(withoutCoins, 0);
  EXPECT_GT(withoutPl, 0);
  EXPECT_GT(bothCoins, 300);
  EXPECT_GT(rented, 300);
  EXPECT_GT(shortNames, 100);
  EXPECT_GT(mainline, 900);
  EXPECT_LT(mainline, 1400);
  // The gaps together must stay under 300 of 1500, a fifth. Servers without "pl" are left out of
  // this sum and are merely required to exist.
  EXPECT_LT(withoutNet + withoutRented + withoutSpot + emptyGpus + withoutCoins, 300);
  // "my_servers" is a list of bare ids, and each must also be among the servers of the full list.
  for (const auto& id : mine) EXPECT_TRUE(ids.count(asInt(id)));
}

TEST(DemoMarketWeb, SameSeedSameMarketplace) {
  Harness a(testSettings(200)), b(testSettings(200));
  auto other = testSettings(200);
  // The seed is the one setting changed here, so the different feed below is due to it.
  other.seed = 2;
  Harness c(other);
  const Reply ra = a.web("/webapi/marketplace/servers", a.signIn());
  const Reply rb = b.web("/webapi/marketplace/servers", b.signIn());
  const Reply rc = c.web("/webapi/marketplace/servers", c.signIn());
  // Whole bodies are compared, so the order of servers and fields must repeat as well as the
  // values.
  EXPECT_EQ(ra.body, rb.body);
  EXPECT_NE(ra.body, rc.body);
}

TEST(DemoMarketWeb, EstimatesMatchMostButNotAllModels) {
  Harness h(testSettings(1500));
  const std::string token = h.signIn();
  const Reply mc = h.web("/webapi/mc_data", token);
  ASSERT_EQ(mc.status, 200);
  std::set<std::string> gpuKeys, cpuKeys;
  // The estimates form an object, not a list. Its keys aren't used; the name to match is inside
  // each record's "device".
  for (const auto& e : mc.at("data").as_object().at("gpuEstimates").as_object()) {
    const auto& record = e.value().as_object();
    gpuKeys.insert(gpuKey(std::string(record.at("device").as_object().at("name").as_string())));
    EXPECT_TRUE(record.at("revenue24").as_object().at("ticker").is_string());
    EXPECT_TRUE(record.at("revenue24").as_object().at("revenueUSD24").is_number());
  }
  for (const auto& e : mc.at("data").as_object().at("cpuEstimates").as_object()) {
    std::string name(e.value().as_object().at("device").as_object().at("name").as_string());
    // CPU estimate names are put in lower case and nothing more, unlike the servers' names, which
    // go through cpuKey. An estimate that keeps its "(R)" can therefore not be matched. The cast
    // is needed because tolower is undefined for negative char values.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    cpuKeys.insert(name);
  }
  const Reply servers = h.web("/webapi/marketplace/servers", token);
  int gpuHit = 0, gpuMiss = 0, cpuHit = 0, cpuMiss = 0;
  std::set<std::string> cpuNames;
  // Each server adds one to a hit or a miss for its GPU and again for its CPU, so common models
  // weigh more than rare ones.
  for (const auto& item : servers.at("all_servers").as_array()) {
    const auto& specs = item.as_object().at("specs").as_object();
    (gpuKeys.count(gpuKey(std::string(specs.at("gpu").as_string()))) ? gpuHit : gpuMiss)++;
    const std::string cpu(specs.at("cpu").as_string());
    cpuNames.insert(cpu);
    (cpuKeys.count(cpuKey(cpu)) ? cpuHit : cpuMiss)++;
  }
  EXPECT_GT(gpuHit, gpuMiss);
  EXPECT_GT(gpuMiss, 0);
  EXPECT_GT(cpuHit, cpuMiss);
  EXPECT_GT(cpuMiss, 0);
  // Both normalisations are exercised: an Intel name that loses "(R)", "CPU" and the clock, and
  // the Xeon whose estimate keeps them and so does not match.
  EXPECT_TRUE(cpuNames.count("Intel(R) Core(TM) i9-9900K CPU @ 3.60GHz"));
  EXPECT_TRUE(cpuKeys.count(cpuKey("Intel(R) Core(TM) i9-9900K CPU @ 3.60GHz")));
  EXPECT_TRUE(cpuNames.count("Intel(R) Xeon(R) CPU E5-2680 v4 @ 2.40GHz"));
  // The server's name becomes "intel xeon e5-2680 v4", which no estimate has.
  EXPECT_FALSE(cpuKeys.count(cpuKey("Intel(R) Xeon(R) CPU E5-2680 v4 @ 2.40GHz")));
  // Nothing is removed from this name; lower case alone is enough for it to match.
  EXPECT_TRUE(cpuKeys.count(cpuKey("AMD EPYC 7302 16-Core Processor")));
}

TEST(DemoMarketWeb, PricesAndBalances) {
  Harness h;
  const std::string token = h.signIn();
  const Reply prices = h.web("/webapi/coins/usd/prices", token);
  ASSERT_EQ(prices.status, 200);
  EXPECT_EQ(prices.at("status").as_string(), "ok");
  // The prices are checked against loose lower bounds, so the exact figures may change without
  // breaking the test.
  EXPECT_GT(asDouble(prices.at("coin_prices_in_usd").as_object().at("bitcoin")), 10000.0);
  EXPECT_GT(asDouble(prices.at("coin_prices_in_usd").as_object().at("ORMIX-Blockchain")), 0.0);

  const Reply balances = h.web("/webapi/balances", token);
  ASSERT_EQ(balances.status, 200);
  EXPECT_EQ(asInt(balances.at("user_id")), 48213);
  std::set<std::string> names;
  for (const auto& w : balances.at("wallets").as_array()) {
    names.insert(std::string(w.as_object().at("name").as_string()));
    EXPECT_TRUE(w.as_object().at("balance").is_number());
  }
  // Comparing whole sets demands these two wallets and no other.
  EXPECT_EQ(names, (std::set<std::string>{"bitcoin", "ORMIX-Blockchain"}));
}

TEST(DemoMarketWeb, UnknownPathsAnswerJson404) {
  Harness h;
  // The body has no token, yet the answer is 404 and not 401: an unknown path is reported as such
  // without asking who calls.
  const Reply r = h.post("/webapi/nothing", std::string("{}"));
  EXPECT_EQ(r.status, 404);
  EXPECT_TRUE(r.json.is_object() && r.object().contains("error"));
}
