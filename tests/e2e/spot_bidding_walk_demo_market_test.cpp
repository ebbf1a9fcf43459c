// The spot-auction loop through the real program against the demo marketplace: ten HiveOS
// workers made from the Flash bid tab, three servers picked and bid on at one price per GPU,
// the marketplace renting those at or above their minimum, each rented server running its own
// worker, whose name and console link then show in the orders grid.

#include "app/service_registry.h"
#include "infrastructure/repositories/hiveos_workers_repository.h"
#include "presentation/components/oc_parameter_field.h"
#include "presentation/components/oc_parameters.h"
#include "presentation/elements/notices.h"
#include "presentation/grid/data_grid.h"
#include "presentation/grid/grid_table_model.h"
#include "presentation/grid/grid_table_view.h"
#include "presentation/screens/flashbid/flashbid_screen.h"
#include "presentation/screens/flashbid/flashbid_servers_screen.h"
#include "presentation/screens/flashbid/order_dialog.h"
#include "presentation/screens/home_screen.h"
#include "presentation/screens/gpu_tab/main_tab.h"
#include "presentation/screens/gpu_tab/orders_screen.h"
#include "presentation/screens/gpu_tab/servers_screen.h"
#include "presentation/screens/worker_list/workerlist_page.h"
#include "support/app_harness.h"
#include "support/demo_market_harness.h"
#include "support/log_capture.h"
#include "support/qt_wait.h"
#include "support/stored_credentials.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>

using test_support::await;
using test_support::waitUntil;
namespace json = boost::json;

namespace {

// Drives the client's tabs by index and checks what it shows against the demo marketplace. The
// fixture stores the credentials before the client starts, and the test makes the workers, picks
// servers from a marketplace snapshot and bids on them through the dialog. The picked rigs then
// carry through the later checks: on the stored workers, the orders grid, the console pages and
// the secrets on disk and in the log. Each stage needs the state left by the one before, so the
// order of the steps matters.
constexpr int kGpuTab = 0, kFlashbidTab = 1, kWorkerTab = 2;

// Member order matters: app is built from market's URL and demo refers to settings held by market,
// so market must come first and is destroyed last.
class SpotBiddingWalk : public ::testing::Test {
 protected:
  demo_market_test::Harness market{demo_market_test::testSettings(160)};
  AppHarness app{QString::fromStdString(market.url())};
  const sim::DemoSettings& demo = market.market().settings();
  std::string token;

  // Log capture begins before the sign-in so that the password check at the end covers the whole
  // walk. The credentials are stored under app.marketUrl() and must be in place before the test
  // calls app.start().
  void SetUp() override {
    test_support::log_capture::start();
    token = market.signIn();
    auto store = app.config().open();
    await(test_support::storeCredential(*store, "auth_token", QString::fromStdString(token), app.marketUrl()));
    await(test_support::storeCredential(*store, "userAuthKey", QString::fromStdString(demo.plain.apiKey), app.marketUrl()));
    await(test_support::storeCredential(*store, "hiveKey", QString::fromStdString(demo.hiveToken), app.marketUrl()));
    await(store->setString("farmId", QString::number(demo.farmId)));
  }
  // The client stops first, so that what it logs while closing still falls inside the capture.
  void TearDown() override {
    app.stop();
    test_support::log_capture::stop();
  }

  HomeScreen* home() const { return qobject_cast<HomeScreen*>(app.currentScreen()); }
  // Needs the home screen to be current, as home() is not checked for null. Pending deleteLater()
  // deletions are carried out at once, then the event loop runs for 20 ms, so pages should be
  // fetched again after a switch.
  void openTab(int index) {
    home()->tabBar()->setCurrentIndex(index);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTest::qWait(20);
  }
  // Null while another tab's page is current, which is why the waits test spot() before using it.
  FlashbidServersScreen* spot() const {
    auto* page = qobject_cast<FlashbidScreen*>(home()->currentPage());
    return page ? page->serversScreen() : nullptr;
  }
  WorkerlistPage* workerList() const { return qobject_cast<WorkerlistPage*>(home()->currentPage()); }
  MainTab* gpuTab() const { return qobject_cast<MainTab*>(home()->currentPage()); }
  // Matches a whole notice, not a part of one, and gives up after 15 seconds.
  bool noticeShown(QWidget* anchor, const QString& text) {
    return waitUntil([&] { return notices::all(anchor).contains(text); }, 15000);
  }
};

TEST_F(SpotBiddingWalk, FromAnEmptyWorkerListToSpotOrdersEachOnItsOwnWorker) {
  app.start();
  ASSERT_NE(gpuTab(), nullptr);
  ASSERT_TRUE(waitUntil([&] { return gpuTab()->serversScreen()->firstLoadDone(); }, 15000));

  // Ten workers, made on HiveOS from the Flash bid tab; the worker list shows them free.
  openTab(kFlashbidTab);
  ASSERT_TRUE(waitUntil([&] { return spot() && spot()->firstLoadDone(); }, 15000));
  QTest::mouseClick(spot()->workersButton(), Qt::LeftButton);
  ASSERT_TRUE(noticeShown(spot(), "Data saved successfully!")) << notices::all(spot()).join(" | ").toStdString();
  openTab(kWorkerTab);
  ASSERT_NE(workerList(), nullptr);
  ASSERT_TRUE(waitUntil([&] { return workerList()->grid()->totalRowCount() == 10; }, 15000));
  for (const auto& worker : workerList()->credentials()) EXPECT_TRUE(worker.isFree()) << worker.id.toStdString();
  app.screenshot("walk-worker-list");

  // Three servers open for bidding and without bids, whose GPUs all take the same power limit:
  // two whose minimum a price per GPU meets, one whose minimum it does not.
  const json::object shot = market.snapshot(demo.plain.apiKey);
  // minPerGpu is the server's minimum bid divided by its GPU count, so a minimum of 0.40 on four
  // GPUs gives 0.10. The power limits are inclusive and read from the first GPU.
  struct Candidate {
    QString rig;
    double minPerGpu;
    std::int64_t plMin, plMax;
  };
  std::vector<Candidate> candidates;
  for (const auto& [key, value] : shot) {
    const auto& s = value.as_object();
    if (!demo_market_test::openForBidding(s)) continue;
    const auto& gpus = s.at("gpus").as_array();
    // Skipping servers without GPUs also protects the division and the gpus.at(0) below. The demo
    // user's own servers are left out too.
    if (gpus.empty() || !s.at("bids").as_array().empty() || s.at("host").as_int64() == demo.plain.userId) continue;
    if (s.at("reliability").to_number<double>() < 0.9) continue;
    const auto& pl = gpus.at(0).at("pl").as_array();
    if (pl.size() != 2) continue;
    candidates.push_back({QString::fromStdString(std::string(key)), s.at("min_bid").to_number<double>() / double(gpus.size()),
                          pl.at(0).as_int64(), pl.at(1).as_int64()});
  }
  // Both searches below rely on this ascending order.
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) { return a.minPerGpu < b.minPerGpu; });
  ASSERT_GE(candidates.size(), 3u);
  // The two cheapest that share a power limit, then the dearest that takes it too.
  std::optional<Candidate> first, second, dear;
  std::int64_t pl = 0;
  // Two ranges overlap when the larger lower limit is not above the smaller upper one: 100 to 250
  // and 150 to 300 overlap, and pl becomes 150, the lowest value both take. Setting second ends
  // both loops.
  for (std::size_t i = 0; i < candidates.size() && !second; ++i)
    for (std::size_t j = i + 1; j < candidates.size() && !second; ++j)
      if (std::max(candidates[i].plMin, candidates[j].plMin) <= std::min(candidates[i].plMax, candidates[j].plMax)) {
        first = candidates[i];
        second = candidates[j];
        pl = std::max(candidates[i].plMin, candidates[j].plMin);
      }
  ASSERT_TRUE(second) << "no two servers share a power limit";
  // Gives whole cents at least one cent above the dearer of the two minimums: 0.10 and 0.123 give
  // ceil(12.3 + 1) / 100 = 0.14. Typing it with two decimals therefore cannot round it below a
  // minimum.
  const double price = std::ceil(std::max(first->minPerGpu, second->minPerGpu) * 100 + 1) / 100;
  // Walks from the dearest down. The server must accept pl as well, so that the price alone is
  // what gets it refused.
  for (auto it = candidates.rbegin(); it != candidates.rend() && !dear; ++it)
    if (it->plMin <= pl && pl <= it->plMax && it->minPerGpu > price && it->rig != first->rig && it->rig != second->rig) dear = *it;
  ASSERT_TRUE(dear) << "no server whose minimum the price misses";
  const Candidate cheap1 = *first, cheap2 = *second;

  openTab(kFlashbidTab);
  ASSERT_TRUE(waitUntil([&] { return spot() && spot()->firstLoadDone(); }, 15000));
  DataGrid* grid = spot()->grid();
  // Finds a rig's position among the rows now shown, or -1 if it is not there.
  auto rowOf = [&](const QString& rig) {
    for (int r = 0; r < grid->shownRowCount(); ++r)
      if (grid->shownRow(r).value("rig_id").textForm() == rig) return r;
    return -1;
  };
  const Candidate refused = *dear;
  // The refused server goes in the middle on purpose: the checks on stored[0], [1] and [2] follow
  // this order, and the third must still be rented after the second fails.
  for (const Candidate* c : {&cheap1, &refused, &cheap2}) {
    const int row = rowOf(c->rig);
    ASSERT_GE(row, 0) << c->rig.toStdString();
    grid->setCurrentCell(row, "rig_id");
    auto* view = grid->view(GridFrozen::None);
    // Item views take mouse events on their viewport, and visualRect() uses the same coordinates.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(30, view->visualRect(grid->model()->index(row, 0)).center().y()));
  }
  // Plain clicks must add to the selection, not replace it.
  ASSERT_EQ(spot()->selectedRows().size(), 3u);
  QTest::mouseClick(spot()->orderButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return spot()->orderDialog() && spot()->orderDialog()->isVisible(); }));
  OrderDialog* dialog = spot()->orderDialog();
  QTest::keyClicks(dialog->priceField(), QString::number(price, 'f', 2));
  // The first parameter field is the power limit.
  QTest::keyClicks(dialog->ocParameters()->fields()[0]->edit(), QString::number(pl));
  app.screenshot("walk-batch-dialog", dialog);
  QTest::mouseClick(dialog->createButton(), Qt::LeftButton);
  ASSERT_TRUE(noticeShown(spot(), "Order created successfully!")) << notices::all(spot()).join(" | ").toStdString();
  const QStringList told = notices::all(spot());
  // indexOf() gives -1 for a missing notice, which would pass the order check below, so presence
  // is checked first.
  EXPECT_GE(told.indexOf("Failed to rent: " + dear->rig), 0) << told.join(" | ").toStdString();
  EXPECT_LT(told.indexOf("Failed to rent: " + dear->rig), told.indexOf("Order created successfully!"));

  // Each rented server has its own worker; the refused one's worker stays free.
  WorkersRepository& workers = ServiceRegistry::instance().get<WorkersRepository>();
  const QList<WorkerCredentials> stored = workers.getSavedCredentials();
  // Must be an ASSERT, because the lines below index into the list.
  ASSERT_EQ(stored.size(), 10);
  EXPECT_EQ(stored[0].rentedServer, cheap1.rig);
  EXPECT_EQ(stored[1].rentedServer, "") << "the refused server's worker";
  EXPECT_EQ(stored[2].rentedServer, cheap2.rig);

  // The orders grid names each spot order's worker and links its console page, which shows the
  // server the worker runs on.
  openTab(kGpuTab);
  OrdersScreen* orders = gpuTab()->ordersScreen();
  ASSERT_TRUE(waitUntil([&] { return orders->firstLoadDone() && !orders->grid()->isLoading(); }, 15000));
  // Pairs each rented rig with the worker at its place in the selection, skipping stored[1].
  for (const auto& [rig, worker] : {std::pair{cheap1.rig, stored[0]}, std::pair{cheap2.rig, stored[2]}}) {
    int row = -1;
    for (int r = 0; r < orders->grid()->shownRowCount() && row < 0; ++r)
      if (orders->grid()->shownRow(r).value("si").textForm() == rig) row = r;
    ASSERT_GE(row, 0) << "no order on " << rig.toStdString();
    const GridRow order = orders->grid()->shownRow(row);
    EXPECT_EQ(order.value("rig_name").text(), worker.name);
    const QString link = order.value("worker_link").text();
    EXPECT_TRUE(link.endsWith("/workers/" + worker.id + "/")) << link.toStdString();
    // Cuts the marketplace's base URL off the link, leaving the path that market.get() takes.
    const auto page = market.get(link.mid(int(market.url().size())).toStdString());
    EXPECT_EQ(page.status, 200) << link.toStdString();
    // Matches the label and the rig in adjoining cells, so the rig appearing elsewhere on the page
    // does not count.
    EXPECT_NE(page.body.find("Runs on server</th><td>" + rig.toStdString()), std::string::npos) << page.body;
  }
  // The newest orders first, to see the two spot orders with their workers.
  orders->grid()->sortDescending("id");
  app.screenshot("walk-orders");

  // The workers' passwords went to HiveOS and the marketplace only: in no file and no log line.
  QFile preferences(app.config().path() + "/preferences.json");
  ASSERT_TRUE(preferences.open(QIODevice::ReadOnly));
  const QByteArray file = preferences.readAll();
  const QString logged = test_support::log_capture::lines().join("\n");
  // An empty password would fail both checks, since any text contains the empty string.
  for (const auto& worker : stored) {
    EXPECT_FALSE(file.contains(worker.password.toUtf8())) << "a worker password is in the preferences file";
    EXPECT_FALSE(logged.contains(worker.password)) << "a worker password is in the log";
  }

  openTab(kWorkerTab);
  // Renting must not add or drop workers, so the reopened list still has ten.
  ASSERT_TRUE(waitUntil([&] { return workerList() && workerList()->grid()->totalRowCount() == 10; }, 15000));
  app.screenshot("walk-worker-list-bound");
}

}  // namespace
