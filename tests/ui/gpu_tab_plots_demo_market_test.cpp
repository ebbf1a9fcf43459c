// The GPU tab's plots against the demo marketplace started in-process: the panel opens from
// its button, the scatter follows the servers grid's filter, hovering a point names the rig,
// and the spend chart adds up the renter's orders.

#include "app/blocs/theme_bloc.h"
#include "infrastructure/storage/preferences_store.h"
#include "domain/plots/daily_spend.h"
#include "presentation/grid/data_grid.h"
#include "presentation/screens/home_screen.h"
#include "presentation/screens/gpu_tab/main_tab.h"
#include "presentation/screens/gpu_tab/plots_panel.h"
#include "presentation/screens/gpu_tab/rig_plot.h"
#include "presentation/screens/gpu_tab/spend_plot.h"
#include "presentation/screens/gpu_tab/servers_screen.h"
#include "support/app_harness.h"
#include "support/demo_market_harness.h"
#include "support/qt_wait.h"
#include "support/stored_credentials.h"

#include <QBarSet>
#include <QChartView>
#include <QDateTime>
#include <QLabel>
#include <QPushButton>
#include <QScatterSeries>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using test_support::await;
using test_support::waitUntil;

namespace {

constexpr std::size_t kServers = 300;

class GpuTabPlotsTest : public ::testing::Test {
 protected:
  demo_market_test::Harness market{demo_market_test::testSettings(kServers)};
  AppHarness app{QString::fromStdString(market.url())};
  std::string token;

  void SetUp() override {
    token = market.signIn();
    auto store = app.config().open();
    await(test_support::storeCredential(*store, "auth_token", QString::fromStdString(token), app.marketUrl()));
  }
  void TearDown() override { app.stop(); }

  HomeScreen* home() const { return qobject_cast<HomeScreen*>(app.currentScreen()); }
  MainTab* tab() const { return home() ? qobject_cast<MainTab*>(home()->currentPage()) : nullptr; }
  DataGrid* grid() const { return tab()->serversScreen()->grid(); }
  PlotsPanel* plots() const { return tab()->plotsPanel(); }

  // Starts the program, waits for the servers grid, opens the plots and waits for the orders.
  void startAndOpenPlots() {
    app.start();
    ASSERT_NE(tab(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return tab()->serversScreen()->firstLoadDone() && grid()->totalRowCount() > 0; }, 15000));
    QPushButton* button = tab()->plotsButton();
    EXPECT_EQ(button->text(), "Plots");
    EXPECT_EQ(button->accessibleName(), "Plots");
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_NE(plots(), nullptr);
    ASSERT_TRUE(plots()->isVisible());
    ASSERT_TRUE(waitUntil([&] { return plots()->ordersLoaded(); }, 15000));
    ASSERT_TRUE(waitUntil([&] { return plots()->rigPlot()->pointCount() > 0; }, 5000));
  }

  // Rows shown now that can be placed: with a mining estimate, an on-demand price and GPUs.
  int placeableShownRows() const {
    int rows = 0;
    for (int r = 0; r < grid()->shownRowCount(); ++r)
      if (placeable(grid()->shownRow(r))) ++rows;
    return rows;
  }
  static bool placeable(const GridRow& row) {
    return !row.value("gpu_coin").isNull() && !row.value("on_demand_ormix").isNull() &&
           !row.value("gpu_array").textForm().isEmpty();
  }
  // The scatter after the redraw pause has passed.
  bool pointsFollowGrid() const {
    return waitUntil([&] { return plots()->rigPlot()->pointCount() == placeableShownRows(); }, 5000);
  }
};

TEST_F(GpuTabPlotsTest, ScatterFollowsTheFilterAndNamesTheHoveredRig) {
  startAndOpenPlots();
  EXPECT_TRUE(pointsFollowGrid());
  const int all = plots()->rigPlot()->pointCount();
  EXPECT_EQ(plots()->rigPlot()->series()->count(), all);
  EXPECT_GT(all, static_cast<int>(kServers) / 2) << "most demo servers have an estimate";
  // The panel sits beside the grids, which give it room.
  EXPECT_LE(grid()->mapTo(tab(), QPoint(grid()->width(), 0)).x(), plots()->geometry().left());

  // A filter on the GPU model leaves fewer points; clearing it brings them back.
  grid()->setColumnFilterText("gpu", grid()->shownRow(0).value("gpu").textForm());
  ASSERT_TRUE(pointsFollowGrid());
  EXPECT_LT(plots()->rigPlot()->pointCount(), all);
  EXPECT_GT(plots()->rigPlot()->pointCount(), 0);
  grid()->setColumnFilterText("gpu", "no such gpu");
  ASSERT_TRUE(pointsFollowGrid());
  EXPECT_EQ(plots()->rigPlot()->pointCount(), 0);
  EXPECT_EQ(plots()->rigPlot()->series()->count(), 0);
  grid()->setColumnFilterText("gpu", "");
  ASSERT_TRUE(pointsFollowGrid());
  EXPECT_EQ(plots()->rigPlot()->pointCount(), all);

  // One rig left: hovering its point names it, with its GPU, price and revenue per GPU.
  int withEstimate = 0;
  while (!placeable(grid()->shownRow(withEstimate))) ++withEstimate;
  const GridRow row = grid()->shownRow(withEstimate);
  const QString rig = row.value("rig_id").textForm();
  grid()->setColumnFilterText("rig_id", rig);
  ASSERT_TRUE(waitUntil([&] { return plots()->rigPlot()->pointCount() == 1; }, 5000));
  const QPointF point = plots()->rigPlot()->series()->at(0);
  // The pointer moved onto the point, as a person would.
  RigPlot* rigPlot = plots()->rigPlot();
  const QPoint onPoint = rigPlot->mapFromScene(rigPlot->chart()->mapToPosition(point, rigPlot->series()));
  QTest::mouseMove(rigPlot->viewport(), onPoint);
  ASSERT_TRUE(waitUntil([&] { return !rigPlot->shownHoverText().isEmpty(); }, 3000));
  const QString text = rigPlot->shownHoverText();
  EXPECT_TRUE(text.startsWith("Rig " + rig + " \u2014 " + row.value("gpu").textForm())) << text.toStdString();
  EXPECT_TRUE(text.contains("Price per GPU: $")) << text.toStdString();
  EXPECT_TRUE(text.contains("Mining revenue per GPU: $")) << text.toStdString();
  Q_EMIT plots()->rigPlot()->series()->hovered(point, false);
  EXPECT_TRUE(plots()->rigPlot()->shownHoverText().isEmpty());

  // A reload of the feed keeps the filter, and the scatter its one point.
  QTest::mouseClick(tab()->updateButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return !grid()->isLoading(); }, 15000));
  EXPECT_TRUE(pointsFollowGrid());
  EXPECT_EQ(plots()->rigPlot()->pointCount(), 1);
  app.screenshot("gpu-tab-plots-one-rig-light");
}

TEST_F(GpuTabPlotsTest, SpendChartAddsUpTheOrdersOfTheLastThirtyDays) {
  startAndOpenPlots();
  // The renter's orders and coin prices as the marketplace serves them now.
  const auto orders = market.web("/webapi/marketplace/orders", token);
  const auto prices = market.web("/webapi/coins/usd/prices", token);
  ASSERT_EQ(orders.status, 200);
  ASSERT_EQ(prices.status, 200);
  const auto& usd = prices.at("coin_prices_in_usd").as_object();
  const std::int64_t windowStart = QDateTime::currentDateTime().date().addDays(-29).startOfDay().toSecsSinceEpoch();
  double expected = 0;
  int counted = 0;
  for (const auto& entry : orders.at("orders").as_array()) {
    const auto& o = entry.as_object();
    if (o.at("ct").to_number<std::int64_t>() < windowStart) continue;
    expected += o.at("spend").to_number<double>() * usd.at(o.at("currency").as_string()).to_number<double>();
    ++counted;
  }
  ASSERT_GT(counted, 0) << "the demo account has recent orders";
  ASSERT_GT(expected, 0);

  const QBarSet* bars = plots()->spendPlot()->bars();
  ASSERT_EQ(bars->count(), daily_spend::kDays);
  double shown = 0;
  for (int i = 0; i < bars->count(); ++i) {
    EXPECT_GE(bars->at(i), 0);
    shown += bars->at(i);
  }
  // Spend grows by the second and the prices drift a little between the two fetches.
  EXPECT_NEAR(shown, expected, expected * 0.02);
  EXPECT_EQ(plots()->spendPlot()->spend().days.back().date, QDate::currentDate());
  EXPECT_TRUE(plots()->spendNote().isEmpty()) << plots()->spendNote().toStdString();
  app.screenshot("gpu-tab-plots-light");

  sim::FaultRule fault;
  fault.path = "/webapi/marketplace/orders";
  fault.status = 500;
  fault.body = R"({"error":"orders are down"})";
  fault.remaining = -1;
  // "Update all data" asks for the orders once, for the orders grid; the spend chart follows
  // that reload, its failure included, without a request of its own.
  auto ordersRequests = [&] {
    int count = 0;
    for (const auto& seen : market.market().requests().entries()) count += seen.path == "/webapi/marketplace/orders";
    return count;
  };
  const int requestsBefore = ordersRequests();
  market.market().faults().add(fault);
  QTest::mouseClick(tab()->updateButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return plots()->spendNote().startsWith("Orders could not be loaded: "); }, 15000));
  market.market().faults().clear();
  QTest::mouseClick(tab()->updateButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return plots()->spendNote().isEmpty(); }, 15000));
  QTest::qWait(300);
  EXPECT_EQ(ordersRequests(), requestsBefore + 2);
  double reloaded = 0;
  for (int i = 0; i < bars->count(); ++i) reloaded += bars->at(i);
  EXPECT_NEAR(reloaded, expected, expected * 0.02);

  // Closing and opening the panel again fetches the orders anew; a failing orders request keeps
  // the days shown and says why.
  QTest::mouseClick(tab()->plotsButton(), Qt::LeftButton);
  EXPECT_FALSE(plots()->isVisible());
  // The note carries the server's text: shown as sent, never as markup.
  fault.body = R"({"error":"<b>orders</b> are &lt;down&gt;"})";
  market.market().faults().add(fault);
  QTest::mouseClick(tab()->plotsButton(), Qt::LeftButton);
  ASSERT_TRUE(plots()->isVisible());
  ASSERT_TRUE(waitUntil([&] { return plots()->spendNote().startsWith("Orders could not be loaded: "); }, 15000));
  const auto* note = plots()->findChild<QLabel*>("plotsSpendNote");
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->text(), plots()->spendNote());
  EXPECT_EQ(note->textFormat(), Qt::PlainText) << note->text().toStdString();
  double after = 0;
  for (int i = 0; i < bars->count(); ++i) after += bars->at(i);
  EXPECT_DOUBLE_EQ(after, reloaded);
  market.market().faults().clear();
}

TEST_F(GpuTabPlotsTest, FollowsTheDarkTheme) {
  {
    auto stored = app.config().open();
    await(stored->setBool("isDarkTheme", true));
  }
  startAndOpenPlots();
  ASSERT_TRUE(waitUntil([&] { return grid()->config().isDarkTheme; }));
  EXPECT_TRUE(pointsFollowGrid());
  const QColor dark = plots()->rigPlot()->chart()->backgroundBrush().color();
  EXPECT_LT(dark.lightness(), 100);
  app.screenshot("gpu-tab-plots-dark");
  app.runtime().themeBloc->add(ToggleThemeEvent{});
  ASSERT_TRUE(waitUntil([&] { return !grid()->config().isDarkTheme; }));
  ASSERT_TRUE(waitUntil([&] { return plots()->rigPlot()->chart()->backgroundBrush().color().lightness() > 150; }));
}

}  // namespace
