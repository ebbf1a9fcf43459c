// The demo marketplace under size and load: 50,000 servers within a second per request, and a
// loop of 1,000 mixed requests (good, bad, malformed, faulty) from several threads.
#include "support/demo_market_harness.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace demo_market_test;

// Times whole transfers of the largest bodies, then checks that the server survives concurrent
// traffic. The first test uses one client in sequence and rents a server after the first round, so
// the later rounds are timed on changed data. The second sets up its faults before any thread
// starts, gives each thread its own client, and reads the totals after joining them all.
TEST(DemoMarketLoad, FiftyThousandServersWithinASecondPerRequest) {
  Harness h(testSettings(50000));
  const std::string token = h.signIn();
  auto client = h.client();
  // Receives a reply, counting its bytes (the test measures the server, not a client's parser).
  const auto timed = [&](const std::string& method, const std::string& path, const std::string& body) {
    std::size_t bytes = 0;
    httplib::Request req;
    req.method = method;
    req.path = path;
    req.body = body;
    req.set_header("Content-Type", "application/json");
    // Returning true keeps the transfer going; httplib cancels the request when a content receiver
    // returns false.
    req.content_receiver = [&bytes](const char*, size_t length, uint64_t, uint64_t) {
      bytes += length;
      return true;
    };
    const auto start = std::chrono::steady_clock::now();
    const auto r = client->send(req);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(r && r->status == 200);
    EXPECT_LT(elapsed, std::chrono::seconds(1))
        << path << ": " << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() << " ms";
    return bytes;
  };
  const std::string tokenBody = "{\"token\":\"" + token + "\"}";
  for (int i = 0; i < 3; ++i) {
    // The size floor of 30,000,000 bytes, or 600 for each of the 50,000 servers, keeps a short
    // reply from passing as a fast one.
    EXPECT_GT(timed("POST", "/webapi/marketplace/servers", tokenBody), 30u * 1000 * 1000);
    EXPECT_GT(timed("GET", "/v1/flashbid/snapshot/1.json", ""), 30u * 1000 * 1000);
    if (i == 0) {
      // A change to one server rebuilds only its part of the bodies.
      bool rented = false;
      // Not every server can be rented, so up to 100 are tried until one order comes back with an
      // empty error.
      for (std::size_t k = 100; k < 200 && !rented; ++k) {
        json::object order{{"currency", "ORMIX-Blockchain"}, {"image", "ormixlabs/torch:2.0.1"}, {"ports", json::object{}},
                           {"env", json::object{}}, {"type", "on-demand"}, {"renting_server", h.state().serverIdAt(k)}};
        rented = h.web("/webapi/create_order", token, order).at("error").as_string().empty();
      }
      ASSERT_TRUE(rented);
    }
  }
}

TEST(DemoMarketLoad, StaysUpUnderAThousandMixedRequests) {
  Harness h(testSettings(1500));
  const std::string token = h.signIn();
  // A 502 still counts as an answer, but a dropped connection gives the client no result, so only
  // the second fault can lower the answered count.
  h.post("/__control/faults", json::object{{"path", "/webapi/coins/usd/prices"}, {"status", 502}, {"count", 40}});
  h.post("/__control/faults", json::object{{"path", "/webapi/mc_data"}, {"drop", true}, {"count", 15}});
  std::atomic<int> done{0}, answered{0};
  auto worker = [&](int seed) {
    auto client = h.client();
    const std::string tokenBody = "{\"token\":\"" + token + "\"}";
    for (int i = 0; i < 250; ++i) {
      const auto send = [&]() -> httplib::Result {
      // The seeds 0, 3, 6 and 9 start the threads at different cases, so different requests
      // overlap.
      switch ((i + seed) % 12) {
        case 0: return client->Post("/webapi/marketplace/servers", tokenBody, "application/json");
        case 1: return client->Post("/webapi/marketplace/orders", tokenBody, "application/json");
        case 2: return client->Post("/webapi/coins/usd/prices", tokenBody, "application/json");
        case 3: return client->Post("/webapi/balances", "{\"token\":\"wrong\"}", "application/json");
        case 4: return client->Post("/webapi/create_order", "{\"token\":", "application/json");
        case 5: {
          httplib::Request get;
          get.method = "GET";
          get.path = "/webapi/mc_data";
          get.body = tokenBody;
          get.set_header("Content-Type", "application/json");
          return client->send(get);
        }
        case 6: return client->Get("/v1/get_flashbid", {{"auth", "demo-api-key"}});
        case 7: return client->Post("/v1/create_flashbid_orders", {{"auth", "demo-api-key"}}, "[{\"x\":1}]", "application/json");
        // Cases repeat every 12 steps, a multiple of 4, so each thread keeps asking for one page:
        // seed 0 gets here at i = 8 with offset 0, seed 3 at i = 5 with offset 100.
        case 8: return client->Post("/marlo-api/marlo/offers?limit=100&offset=" + std::to_string(i % 4 * 100), tokenBody, "application/json");
        case 9: return client->Post("/marlo-api/marlo/user/offers?limit=5&offset=0", tokenBody, "application/json");
        case 10: return client->Post("/webapi/marketplace/cancel_order", "{\"token\":\"" + token + "\",\"id\":1}", "application/json");
        default: return client->Get("/nowhere");
      }
      };
      const auto r = send();
      ++done;
      if (r) ++answered;
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) threads.emplace_back(worker, t * 3);
  for (auto& t : threads) t.join();
  EXPECT_EQ(done.load(), 1000);
  EXPECT_GE(answered.load(), 1000 - 15);
  // Still serving, and the state is whole.
  const Reply orders = h.web("/webapi/marketplace/orders", token);
  EXPECT_EQ(orders.status, 200);
  // The order requests in the mix are malformed or name id 1, so none of them may change the list
  // of eight.
  EXPECT_EQ(orders.at("orders").as_array().size(), 8u);
}
