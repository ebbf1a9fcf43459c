// The demo marketplace's --state-file (state kept between runs, written atomically) and --tls.
#include "support/demo_market_harness.h"
#include "support/scoped_umask.h"

#include <QTemporaryDir>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace demo_market_test;

TEST(DemoMarketPersistence, StateSurvivesARestart) {
  QTemporaryDir dir;
  auto settings = testSettings(300);
  // The test doesn't create the "market" folder, so the marketplace has to make it before it can
  // write the file.
  settings.stateFile = dir.filePath("market/state.json").toStdString();
  std::string token;
  std::int64_t workerId = 0;
  std::string leased;
  {
    // The inner scope ends the first marketplace before the file is checked and before a second
    // one opens it. Everything needed afterwards is held in variables outside the scope.
    Harness h(settings);
    token = h.signIn();
    // The reply is a temporary, so the order is copied out of it; a reference would dangle after
    // this line.
    const auto first = h.web("/webapi/marketplace/orders", token).at("orders").as_array()[0].as_object();
    ASSERT_EQ(h.web("/webapi/marketplace/cancel_order", token, json::object{{"id", first.at("id")}}).at("status").as_string(), "ok");
    // The worker goes in through the Hive API, the order and the lease through the web API, so the
    // saved state has to cover all three.
    const Reply workers = h.post(h.hivePath("/workers/multi"), json::object{{"data", json::array{json::object{{"platform", 1}}}}}, h.hiveAuth());
    workerId = asInt(workers.at("data").as_array()[0].as_object().at("id"));
    leased = std::string(h.web("/marlo-api/marlo/offers", token).at("items").as_array()[0].as_object().at("id").as_string());
    ASSERT_EQ(h.web("/marlo-api/marlo/user/offers/lease/" + leased, token).status, 200);
  }
  ASSERT_TRUE(std::filesystem::exists(settings.stateFile));
  // A leftover ".tmp" file would mean that the last write was not carried through to its final
  // name.
  EXPECT_FALSE(std::filesystem::exists(settings.stateFile + ".tmp"));
  {
    // A restart, even asked for another marketplace, continues the saved one, and the token still works.
    auto again = settings;
    // The file holds 300 servers and the settings now ask for 999. The saved marketplace wins, and
    // the count below has to stay 300.
    again.servers = 999;
    Harness h(again);
    EXPECT_FALSE(h.market().loadNote().empty());
    EXPECT_EQ(h.state().serverCount(), 300u);
    const Reply orders = h.web("/webapi/marketplace/orders", token);
    ASSERT_EQ(orders.status, 200);
    // Eight seeded orders less the one cancelled before the restart.
    EXPECT_EQ(orders.at("orders").as_array().size(), 7u);
    bool found = false;
    const Reply workerList = h.get(h.hivePath("/workers"), h.hiveAuth());
    for (const auto& w : workerList.at("data").as_array())
      found |= asInt(w.as_object().at("id")) == workerId;
    EXPECT_TRUE(found);
    bool rented = false;
    const Reply offers = h.web("/marlo-api/marlo/user/offers?limit=50", token);
    for (const auto& o : offers.at("items").as_array())
      rented |= o.as_object().at("id").as_string() == leased && o.as_object().at("status").as_string() == "rented";
    EXPECT_TRUE(rented);
  }
}

TEST(DemoMarketPersistence, BrokenStateFileIsAReadableError) {
  QTemporaryDir dir;
  auto settings = testSettings(50);
  settings.stateFile = dir.filePath("state.json").toStdString();
  // The JSON stops before its closing brace, as after a write that was cut short.
  std::ofstream(settings.stateFile) << "{\"format\": 1, \"seed\": 1";
  try {
    // The file is read in the constructor, so the error comes before start() is called.
    sim::DemoMarket market(settings);
    FAIL() << "a broken state file was accepted";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("state"), std::string::npos) << e.what();
  }
}

TEST(DemoMarketPersistence, TlsWithTheCertificateAuthorityVerifies) {
  QTemporaryDir dir;
  auto settings = testSettings(50);
  settings.tls = true;
  settings.tlsDir = dir.path().toStdString();
  sim::DemoMarket market(settings);
  const int port = market.start();
  ASSERT_TRUE(market.tlsFiles());
  // Searching backwards from position 0 can match at the very beginning and nowhere else, which
  // makes this a test for the prefix.
  EXPECT_EQ(market.baseUrl().rfind("https://", 0), 0u);

  httplib::SSLClient trusting("127.0.0.1", port);
  trusting.set_ca_cert_path(market.tlsFiles()->caCert.c_str());
  // With verification on, the requests below succeed only if the server's certificate leads back
  // to the CA file set above.
  trusting.enable_server_certificate_verification(true);
  const auto ok = trusting.Post("/api/v1/sign-in/email", "{\"email\":\"demo@brimvale.test\",\"password\":\"demo-password\"}",
                                "application/json");
  ASSERT_TRUE(ok) << httplib::to_string(ok.error());
  EXPECT_EQ(ok->status, 200);
  const auto where = trusting.Get("/v1/get_flashbid", {{"auth", "demo-api-key"}});
  ASSERT_TRUE(where);
  // The answer contains a URL, which has to carry the https scheme once TLS is on.
  EXPECT_NE(where->body.find("https://"), std::string::npos);

  httplib::SSLClient stranger("127.0.0.1", port);
  stranger.enable_server_certificate_verification(true);
  // The path names no file, so this client has no authority that could vouch for the marketplace.
  stranger.set_ca_cert_path("/nonexistent");
  EXPECT_FALSE(stranger.Get("/account"));  // an unknown authority is refused
}

// The server's private key is its owner's alone from the moment it exists, whatever the umask,
// and a file planted beforehand under a guessable temporary name receives nothing. Without a
// folder given, each marketplace makes a fresh one only its owner can enter.
TEST(DemoMarketPersistence, TheTlsKeyIsTheOwnersAlone) {
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
    bool folderGiven;
  };
  for (const Case& c : {Case{"in the folder given", true}, Case{"in a folder of its own", false}}) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    const fs::path given = dir.filePath("tls").toStdString();
    const fs::path elsewhere = dir.filePath("elsewhere").toStdString();
    // The decoy's one line is read back at the end; if a key or certificate were written through a
    // link, this text would be gone.
    std::ofstream(elsewhere) << "not a key";
    if (c.folderGiven) {
      fs::create_directories(given);
      // These are the names of the three final files with ".tmp" added. Opening one of them for
      // writing without care for links would write into the decoy.
      for (const char* name : {"demo-market-server-key.pem.tmp", "demo-market-server.pem.tmp", "demo-market-ca.pem.tmp"})
        fs::create_symlink(elsewhere, given / name);
    }
    auto settings = testSettings(50);
    settings.tls = true;
    if (c.folderGiven) settings.tlsDir = given.string();
    std::optional<sim::TlsCertificate::Files> files;
    {
      // A umask of 0 takes no permission bits away, so a file created with 0666 would stay 0666.
      // The modes checked below must therefore come from the marketplace itself.
      test_support::ScopedUmask permissive(0);
      sim::DemoMarket market(settings);
      ASSERT_TRUE(market.tlsFiles());
      // The paths are copied because the marketplace is gone after this scope, while its files are
      // still there to be examined.
      files = *market.tlsFiles();
    }
    const fs::path folder = fs::path(files->serverKey).parent_path();
    EXPECT_EQ(test_support::modeOf(files->serverKey.c_str()), 0600);
    EXPECT_EQ(test_support::modeOf(files->caCert.c_str()), 0644) << "the certificates are public";
    std::string planted;
    std::getline(std::ifstream(elsewhere), planted);
    EXPECT_EQ(planted, "not a key") << "a planted link received a file";
    std::vector<std::string> names;
    // The planted links may still be in the folder and are skipped, so the list holds what the
    // marketplace wrote. It is sorted because a directory is read in no particular order.
    for (const auto& entry : fs::directory_iterator(folder))
      if (!entry.is_symlink()) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"demo-market-ca.pem", "demo-market-server-key.pem", "demo-market-server.pem"}))
        << "no temporary file is left";
    // A folder the marketplace made for itself outlives it, so the test removes it. A folder given
    // to it lies in the temporary directory and goes with that.
    if (!c.folderGiven) {
      EXPECT_EQ(test_support::modeOf(folder.c_str()), 0700);
      fs::remove_all(folder);
    }
  }
}

// A client that does not trust the certificate gives up in the handshake; the marketplace counts
// it (tests of a client's certificate checks look there), while a trusting client's is not.
TEST(DemoMarketPersistence, UnfinishedTlsHandshakesAreCounted) {
  QTemporaryDir dir;
  auto settings = testSettings(50);
  settings.tls = true;
  settings.tlsDir = dir.path().toStdString();
  sim::DemoMarket market(settings);
  const int port = market.start();
  httplib::SSLClient trusting("127.0.0.1", port);
  trusting.set_ca_cert_path(market.tlsFiles()->caCert.c_str());
  trusting.enable_server_certificate_verification(true);
  // The trusting client goes first, so a count of 0 afterwards shows that a completed handshake
  // isn't counted.
  ASSERT_TRUE(trusting.Get("/account"));
  EXPECT_EQ(market.failedTlsHandshakes(), 0);

  httplib::SSLClient stranger("127.0.0.1", port);
  stranger.enable_server_certificate_verification(true);
  stranger.set_ca_cert_path("/nonexistent");
  EXPECT_FALSE(stranger.Get("/account"));
  // The client may give up before the server has noted the failure, so the counter is polled every
  // 10 ms for up to 10 seconds and not read just once.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (market.failedTlsHandshakes() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(market.failedTlsHandshakes(), 1);
  // The stranger's connection ended in the handshake, before any HTTP request could be read, so it
  // leaves no entry.
  EXPECT_TRUE(market.requests().entries().size() == 1);  // the trusting client's only
}

TEST(DemoMarketPages, BrowserLinksAnswerHtml) {
  Harness h;
  const Reply account = h.get("/account");
  EXPECT_EQ(account.status, 200);
  EXPECT_NE(account.contentType.find("text/html"), std::string::npos);
  EXPECT_NE(account.body.find("id=\"keys\""), std::string::npos);
  EXPECT_NE(account.body.find("demo-api-key"), std::string::npos);
  EXPECT_EQ(h.get("/hive-id/auth/realms/id/account/sessions").status, 200);
  // The farm has to be the one in the settings; the next line asks for a worker page that doesn't
  // exist and gets 404.
  EXPECT_EQ(h.get("/hive-console/farms/" + std::to_string(h.market().settings().farmId) + "/workers").status, 200);
  EXPECT_EQ(h.get("/hive-console/farms/1/workers/2/").status, 404);
  EXPECT_EQ(h.get("/").status, 200);
}
