// Each API's credential goes only to the address it belongs to, over real loopback HTTP: the
// gateway's calls to its own marketplace carry the sign-in token, the API key and the HiveOS
// token; the same calls sent elsewhere (the process's addresses moved) carry none of them.

#include "infrastructure/net/api_client.h"
#include "infrastructure/market/hive_calls.h"
#include "infrastructure/market/market_v1_calls.h"
#include "infrastructure/market/market_web_calls.h"
#include "support/qt_wait.h"
#include "support/test_peer.h"

#include <gtest/gtest.h>

using test_support::await;

namespace {

class GatewayCredentialsTest : public ::testing::Test {
 protected:
  TestPeer home;
  TestPeer elsewhere;
  ApiClient api{[] { return std::optional<QString>(QStringLiteral("tok-SECRET")); }, Endpoints::forMarketUrl(home.baseUrl()),
                MarketGateway::Credentials{[] { return std::optional<QString>(QStringLiteral("key-SECRET")); },
                                           [] { return std::optional<QString>(QStringLiteral("hive-SECRET")); }}};
  void TearDown() override { Endpoints::setCurrent(Endpoints::production()); }

  // Sends one call of each API to wherever the process's addresses point now.
  void sendEach() {
    for (RemoteCall call : {market_web_calls::balances().request, market_v1_calls::snapshotUrl().request,
                            hive_calls::listWorkers(QStringLiteral("42")).request}) {
      try {
        await(api.gateway()->send(std::move(call)));
      } catch (const std::exception&) {
        // The peers answer "{}" with 200: only what was sent matters here.
      }
    }
  }
};

TEST_F(GatewayCredentialsTest, EachCredentialGoesToItsOwnAddressOnly) {
  Endpoints::setCurrent(Endpoints::forMarketUrl(home.baseUrl()));
  sendEach();
  const auto seen = home.requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_NE(seen[0].body.find("tok-SECRET"), std::string::npos) << "the web API takes the token in the body";
  EXPECT_EQ(seen[1].header("auth"), "key-SECRET");
  EXPECT_EQ(seen[2].header("authorization"), "Bearer hive-SECRET");

  Endpoints::setCurrent(Endpoints::forMarketUrl(elsewhere.baseUrl()));
  sendEach();
  const auto sent = elsewhere.requests();
  ASSERT_EQ(sent.size(), 3u);
  for (const auto& request : sent) {
    EXPECT_EQ(request.body.find("SECRET"), std::string::npos) << request.path;
    for (const auto& [name, value] : request.headers) EXPECT_EQ(value.find("SECRET"), std::string::npos) << request.path << " " << name;
  }
}

}  // namespace
