// Watch-list alerts through the real program against the demo marketplace: a price limit set on
// the watch list page, an alert when a rig is already below it, and one when the marketplace's
// clock ends the order on a watched rig and the automatic reload finds it free.

#include "infrastructure/storage/preferences_store.h"
#include "infrastructure/services/rig_lists.h"
#include "infrastructure/services/watch_alert_settings.h"
#include "presentation/elements/notices.h"
#include "presentation/grid/data_grid.h"
#include "presentation/grid/grid_table_view.h"
#include "presentation/screens/alert_limit_dialog.h"
#include "presentation/screens/home_screen.h"
#include "presentation/screens/gpu_tab/main_tab.h"
#include "presentation/screens/gpu_tab/servers_screen.h"
#include "presentation/screens/watchlist_alert_watcher.h"
#include "presentation/screens/watchlist_screen.h"
#include "support/app_harness.h"
#include "support/demo_market_harness.h"
#include "support/qt_wait.h"
#include "support/stored_credentials.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <gtest/gtest.h>

using test_support::await;
using test_support::waitUntil;

namespace {

class WatchlistAlertsTest : public ::testing::Test {
 protected:
  demo_market_test::Harness market{demo_market_test::testSettings(60)};
  AppHarness app{QString::fromStdString(market.url())};
  std::string token;
  QString rentedRig;  // on the watch list, rented by our own order until the clock ends it
  QString cheapRig;   // on the watch list with a limit far above its price

  void SetUp() override {
    token = market.signIn();
    const auto first = demo_market_test::freeServer(market, token);
    const auto created = market.web("/webapi/create_order", token, demo_market_test::orderBody(first));
    ASSERT_EQ(created.at("error").as_string(), "") << created.body;
    rentedRig = QString::number(demo_market_test::asInt(first.at("id")));
    cheapRig = QString::number(demo_market_test::asInt(demo_market_test::freeServer(market, token).at("id")));
    ASSERT_NE(rentedRig, cheapRig);

    auto store = app.config().open();
    await(test_support::storeCredential(*store, "auth_token", QString::fromStdString(token), app.marketUrl()));
    ASSERT_TRUE(await(rig_lists::add(*store, rig_lists::kWatchlist, rentedRig, "wait for it")));
    ASSERT_TRUE(await(rig_lists::add(*store, rig_lists::kWatchlist, cheapRig, "cheap")));
    await(watch_alerts::setLimit(*store, cheapRig, 1e6));
  }
  void TearDown() override { app.stop(); }

  HomeScreen* home() const { return qobject_cast<HomeScreen*>(app.currentScreen()); }
  WatchlistAlertWatcher* watcher() const { return home() ? home()->alertWatcher() : nullptr; }
  bool told(const QString& text) const { return watcher() && watcher()->told().contains(text); }
  std::size_t serversRequests() {
    std::size_t count = 0;
    for (const auto& seen : market.market().requests().entries()) count += seen.path == "/webapi/marketplace/servers";
    return count;
  }
  void showTab(const QString& label) {
    QTabBar* tabs = home()->tabBar();
    for (int i = 0; i < tabs->count(); ++i)
      if (tabs->tabText(i) == label) tabs->setCurrentIndex(i);
  }
  PreferencesStore& store() { return *app.runtime().store; }
};

TEST_F(WatchlistAlertsTest, TellsAPriceBelowTheLimitAndARigTheClockFrees) {
  app.start();
  ASSERT_NE(watcher(), nullptr);
  // The GPU tab's first load is the first look: the cheap rig is below its limit at once; the
  // rented one is only noted.
  ASSERT_TRUE(waitUntil([&] { return !watcher()->told().isEmpty(); }, 15000));
  const QStringList first = watcher()->told();
  ASSERT_EQ(first.size(), 2) << "its on-demand and its spot price: " << first.join('|').toStdString();
  EXPECT_TRUE(first[0].startsWith(QStringLiteral("Rig %1: on demand $").arg(cheapRig))) << first[0].toStdString();
  EXPECT_TRUE(first[1].startsWith(QStringLiteral("Rig %1: spot $").arg(cheapRig))) << first[1].toStdString();
  for (const QString& text : first) {
    EXPECT_TRUE(text.endsWith(" per GPU, below $1,000,000.")) << text.toStdString();
    // Without a desktop notification service (as here), the window's notice tells it.
    EXPECT_TRUE(notices::all(home()).contains(text)) << text.toStdString();
  }

  // The marketplace's clock runs past the order's end; the reload every minute (a short minute
  // here) finds the rig free, through the GPU tab's own reload.
  ASSERT_EQ(market.post("/__control/clock", boost::json::object{{"advance_seconds", 800 * 3600}}).status, 200);
  await(store().setDouble(watch_alerts::kReloadMinutesKey, 1));
  watcher()->setMinute(std::chrono::milliseconds(100));
  const QString freed = QStringLiteral("Watch-listed rig %1 can be rented now.").arg(rentedRig);
  ASSERT_TRUE(waitUntil([&] { return told(freed); }, 15000)) << watcher()->told().join('|').toStdString();
  EXPECT_EQ(watcher()->told().size(), 3) << "the cheap rig is not told again while it stays below";
  auto* gpu = qobject_cast<MainTab*>(home()->currentPage());
  ASSERT_NE(gpu, nullptr);
  DataGrid* grid = gpu->serversScreen()->grid();
  ASSERT_TRUE(waitUntil([&] { return !grid->isLoading(); }));
  bool shownFree = false;
  for (int r = 0; r < grid->shownRowCount(); ++r) {
    const GridRow row = grid->shownRow(r);
    if (row.value("rig_id").textForm() == rentedRig) shownFree = row.value("rented").textForm() == "false";
  }
  EXPECT_TRUE(shownFree) << "the reload went through the grid, which shows the rig free";

  // Away from the GPU tab the watcher reloads on its own; turned off, it stops.
  showTab("Watch list");
  const std::size_t before = serversRequests();
  ASSERT_TRUE(waitUntil([&] { return serversRequests() >= before + 2; }, 15000));
  await(store().setDouble(watch_alerts::kReloadMinutesKey, 0));
  QTest::qWait(300);
  const std::size_t stopped = serversRequests();
  QTest::qWait(600);
  EXPECT_EQ(serversRequests(), stopped) << "no reload once the setting is off";
}

TEST_F(WatchlistAlertsTest, TheWatchListPageShowsAndSetsTheLimit) {
  app.start();
  showTab("Watch list");
  auto* page = qobject_cast<WatchlistPage*>(home()->currentPage());
  ASSERT_NE(page, nullptr);
  DataGrid* grid = page->grid();
  // The page takes its grid's handle on the next turn of the event loop, as a person's first
  // click would come after it.
  QCoreApplication::processEvents();
  ASSERT_TRUE(waitUntil([&] { return grid->shownRowCount() == 2; }));
  const auto rowOf = [&](const QString& rigId) {
    for (int r = 0; r < grid->shownRowCount(); ++r)
      if (grid->shownRow(r).value("rigId").textForm() == rigId) return r;
    return -1;
  };
  EXPECT_EQ(grid->shownRow(rowOf(cheapRig)).value("alertBelow").asNumber(), 1e6);
  EXPECT_TRUE(grid->shownRow(rowOf(rentedRig)).value("alertBelow").isNull());

  // Chosen as a person does: the row becomes current and Enter opens the dialog.
  grid->setCurrentCell(rowOf(rentedRig), "reason");
  QTest::keyClick(grid->view(GridFrozen::None), Qt::Key_Return);
  AlertLimitDialog* dialog = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (dialog = page->findChild<AlertLimitDialog*>()) && dialog->isVisible(); }));
  app.screenshot("watchlist-alert-dialog", dialog);
  EXPECT_FALSE(dialog->clearButton()->isEnabled()) << "nothing to clear yet";
  for (const char* bad : {"", "abc", "0", "-1", "1,000.5"}) {
    dialog->limitField()->setText(bad);
    EXPECT_FALSE(dialog->saveButton()->isEnabled()) << bad;
  }
  dialog->limitField()->setText("0,45");
  ASSERT_TRUE(dialog->saveButton()->isEnabled());
  QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return watch_alerts::readLimits(store()).count(rentedRig); }));
  EXPECT_EQ(watch_alerts::readLimits(store()).at(rentedRig), 0.45);
  // The page follows once the file is written, which a busy disk can take a while over.
  ASSERT_TRUE(waitUntil([&] { return !grid->shownRow(rowOf(rentedRig)).value("alertBelow").isNull(); }, 15000));
  EXPECT_EQ(grid->shownRow(rowOf(rentedRig)).value("alertBelow").asNumber(), 0.45);
  EXPECT_TRUE(waitUntil([&] { return notices::all(page).contains(QStringLiteral("Alert for %1 below $0.45 per GPU").arg(rentedRig)); }, 15000));
  app.screenshot("watchlist-alert-below");

  // Clearing takes the limit away.
  auto* again = page->editLimit(cheapRig);
  ASSERT_TRUE(again->clearButton()->isEnabled());
  EXPECT_EQ(again->limitField()->text(), "1000000");
  QTest::mouseClick(again->clearButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return !watch_alerts::readLimits(store()).count(cheapRig); }));
  EXPECT_TRUE(waitUntil([&] { return grid->shownRow(rowOf(cheapRig)).value("alertBelow").isNull(); }, 15000));
}

}  // namespace
