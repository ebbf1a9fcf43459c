// The demo marketplace's spot-auction snapshot through FlashbidRepository: refused without the
// API key, and with it the same rows by the quick reader as by the general one.

#include "domain/entities/app_exception.h"
#include "infrastructure/net/api_client.h"
#include "infrastructure/net/endpoints.h"
#include "infrastructure/repositories/flashbid_repository.h"
#include "infrastructure/feeds/snapshot_feed.h"
#include "infrastructure/storage/preferences_store.h"
#include "infrastructure/services/settings_service.h"
#include "support/demo_market_harness.h"
#include "support/qt_wait.h"
#include "support/temp_config.h"

#include <gtest/gtest.h>

using test_support::await;

namespace {

// Awaits the task and turns an AppException into its message, with "" for success; an exception of
// another type passes through and fails the calling test.
template <typename T>
std::string failureOf(QCoro::Task<T>&& task) {
  try {
    await(std::move(task));
  } catch (const AppException& e) {
    return e.message().toStdString();
  }
  return "";
}

TEST(FlashbidSnapshotDemoMarket, TheDemoMarketplacesSnapshotAsRows) {
  demo_market_test::Harness market(demo_market_test::testSettings(3000));
  TempConfig config;
  auto store = config.open();
  SettingsService settings{*store};
  // The process-wide addresses are set before the client is built, because its constructor is
  // handed Endpoints::current().
  Endpoints::setCurrent(Endpoints::forMarketUrl(QString::fromStdString(market.url())));
  // The API key is read through the callback, so the key saved further down reaches this same
  // client without rebuilding it.
  ApiClient api{[] { return std::optional<QString>(); }, Endpoints::current(),
                MarketGateway::Credentials{[&settings] { return settings.userAuthKey; }, {}}};
  FlashbidRepository repository(api.gateway());

  // With a start of 0, rfind matches only at the very beginning, so this checks a prefix and
  // leaves the rest of the message open.
  EXPECT_EQ(failureOf(repository.fetchFlashbidServers()).rfind("Failed to fetchSnapshotUrl: HttpException: ", 0), 0u)
      << "no key: the marketplace refuses";
  await(settings.saveSettings("demo-api-key", "", ""));
  const QString url = await(repository.fetchSnapshotUrl());
  EXPECT_TRUE(url.startsWith(QString::fromStdString(market.url()) + "/v1/flashbid/snapshot/")) << url.toStdString();

  const GridTable rows = await(repository.fetchFlashbidServers());
  const std::vector<SnapshotServer> servers = await(repository.fetchSnapshot());
  // Guards the loop below, which would pass without comparing anything if both readers returned no
  // servers.
  ASSERT_GT(rows.rowCount(), 100u);
  ASSERT_EQ(rows.rowCount(), servers.size());
  for (std::size_t r = 0; r < servers.size(); ++r) ASSERT_EQ(rows.row(r), SnapshotFeed::row(servers[r])) << r;
  Endpoints::setCurrent(Endpoints::production());
}

}  // namespace
