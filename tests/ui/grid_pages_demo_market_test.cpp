// What every grid page of the program does the same way, run over each page against the demo
// marketplace: a first fill that fails leaves the grid empty and says why with a way to try
// again, without a progress indicator left spinning; leaving the page while its rows are on
// their way is harmless; and a page that needs a setting the user has not given says so and
// leads to Settings.

#include "presentation/components/load_state_panel.h"
#include "presentation/grid/data_grid.h"
#include "presentation/grid_page/empty_grid_notice.h"
#include "presentation/grid_page/grid_page.h"
#include "presentation/screens/home_screen.h"
#include "support/app_harness.h"
#include "support/demo_market_harness.h"
#include "support/log_capture.h"
#include "support/qt_wait.h"
#include "support/stored_credentials.h"

#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <gtest/gtest.h>

using test_support::await;
using test_support::waitUntil;

namespace {

struct Page {
  const char* name;
  int tab;            // in the home screen's tab bar
  const char* grid;   // the grid's object name
  const char* feed;   // the marketplace path its rows come from
  // Paged pages show a progress panel while a page loads and log a failed load; the others
  // fill silently the first time (only a reload shows the indicator and logs).
  bool paged;
};

const Page kFeedPages[] = {
    {"servers", 0, "serversGrid", "/webapi/marketplace/servers", false},
    {"orders", 0, "ordersGrid", "/webapi/marketplace/orders", false},
    {"spot auction", 1, "flashbidGrid", "/v1/get_flashbid", false},
    {"lending market", 3, "offersGrid", "/marlo-api/marlo/offers", true},
    {"own offers", 3, "userOffersGrid", "/marlo-api/marlo/user/offers", true},
};

// The program signed in against its own demo marketplace, with or without the API key.
struct SignedInApp {
  demo_market_test::Harness market{demo_market_test::testSettings(40)};
  AppHarness app{QString::fromStdString(market.url())};

  void setUp(bool withApiKey) {
    test_support::log_capture::start();
    const std::string token = market.signIn();
    auto store = app.config().open();
    await(test_support::storeCredential(*store, "auth_token", QString::fromStdString(token), app.marketUrl()));
    if (withApiKey)
      await(test_support::storeCredential(*store, "userAuthKey",
                                          QString::fromStdString(market.market().settings().plain.apiKey), app.marketUrl()));
  }
  void tearDown() {
    app.stop();
    test_support::log_capture::stop();
  }

  HomeScreen* home() const { return qobject_cast<HomeScreen*>(app.currentScreen()); }
  GridPage* page(const Page& p) const {
    if (!home() || !home()->currentPage()) return nullptr;
    for (GridPage* candidate : home()->currentPage()->findChildren<GridPage*>())
      if (candidate->grid()->objectName() == QLatin1String(p.grid)) return candidate;
    return nullptr;
  }
  void fail(const Page& p, int status, int delayMs = 0) {
    sim::FaultRule rule;
    rule.path = p.feed;
    rule.status = status;
    rule.delayMs = delayMs;
    market.market().faults().add(rule);
  }
  // Why the page shows no rows: the paged pages say it in their panel, the others in the grid.
  static QString why(GridPage* page) {
    if (page->panel()) return page->panel()->isFailed() ? page->panel()->failureText() : QString();
    return page->emptyNotice()->text();
  }
  static QPushButton* tryAgain(GridPage* page) {
    return page->panel() ? page->panel()->retryButton() : page->emptyNotice()->actionButton();
  }
};

class GridPagesTest : public ::testing::TestWithParam<Page>, public SignedInApp {
 protected:
  void SetUp() override { setUp(true); }
  void TearDown() override { tearDown(); }
};

TEST_P(GridPagesTest, AFailedFirstFillSaysWhyAndTryAgainFillsTheGrid) {
  const Page& p = GetParam();
  fail(p, 500);
  app.start();
  home()->tabBar()->setCurrentIndex(p.tab);
  GridPage* shown = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (shown = page(p)) && shown->firstLoadDone(); }, 15000));
  const QStringList logged = test_support::log_capture::lines().filter(shown->description().reloadFailure);
  if (!p.paged) EXPECT_TRUE(logged.isEmpty()) << "a first fill writes no failure line: " << logged.join('\n').toStdString();
  EXPECT_EQ(shown->grid()->totalRowCount(), 0u);
  EXPECT_FALSE(shown->grid()->isLoading()) << "no indicator left spinning";
  EXPECT_FALSE(why(shown).isEmpty()) << "an empty grid says why";
  ASSERT_TRUE(tryAgain(shown)->isVisibleTo(shown));
  EXPECT_EQ(tryAgain(shown)->text(), "Try again");
  app.screenshot(QStringLiteral("grid-page-failed-") + QString::fromLatin1(p.grid));

  QTest::mouseClick(tryAgain(shown), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return shown->grid()->totalRowCount() > 0 && !shown->isLoading(); }, 15000));
  EXPECT_TRUE(why(shown).isEmpty()) << "the explanation goes once rows are in";
}

TEST_P(GridPagesTest, LeavingThePageWhileItsRowsAreOnTheirWayIsHarmless) {
  const Page& p = GetParam();
  fail(p, 200, 600);  // answered normally, late
  app.start();
  home()->tabBar()->setCurrentIndex(p.tab);
  QPointer<GridPage> left = page(p);
  ASSERT_TRUE(left);
  EXPECT_EQ(left->isLoading(), p.paged) << "only a paged page shows progress on its first fill";
  home()->tabBar()->setCurrentIndex(6);  // Settings
  ASSERT_TRUE(waitUntil([&] { return !left; }));
  QTest::qWait(900);  // the late answer arrives to nobody
  home()->tabBar()->setCurrentIndex(p.tab);
  ASSERT_TRUE(waitUntil([&] { return page(p) && page(p)->grid()->totalRowCount() > 0; }, 15000));
}

INSTANTIATE_TEST_SUITE_P(EveryFeedPage, GridPagesTest, ::testing::ValuesIn(kFeedPages),
                         [](const ::testing::TestParamInfo<Page>& info) {
                           std::string name = info.param.grid;
                           return name;
                         });

class MissingSettingTest : public ::testing::Test, public SignedInApp {
 protected:
  void SetUp() override { setUp(false); }
  void TearDown() override { tearDown(); }
};

TEST_F(MissingSettingTest, TheSpotAuctionWithoutAnApiKeySaysSoAndLeadsToSettings) {
  SignedInApp& t = *this;
  const Page spot = kFeedPages[2];
  t.app.start();
  t.home()->tabBar()->setCurrentIndex(spot.tab);
  GridPage* shown = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (shown = t.page(spot)) && shown->firstLoadDone(); }, 15000));
  EXPECT_EQ(shown->grid()->totalRowCount(), 0u);
  EXPECT_EQ(shown->emptyNotice()->text(), "The spot auction needs your API key: enter it under Settings.");
  EXPECT_EQ(shown->emptyNotice()->actionButton()->text(), "Open Settings");
  t.app.screenshot(QStringLiteral("grid-page-needs-api-key"));
  QTest::mouseClick(shown->emptyNotice()->actionButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return t.home()->tabBar()->currentIndex() == 6; }));
}

}  // namespace
