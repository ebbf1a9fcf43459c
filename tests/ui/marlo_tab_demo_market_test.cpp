// The "MARLO" tab driven through the real program against the demo marketplace started
// in-process: paging the lending market, leasing an offer, finding it under the user's offers,
// stopping it and finding it in the history; and what each failure leaves on screen.

#include "app/blocs/theme_bloc.h"
#include "infrastructure/services/preferences_store.h"
#include "presentation/components/load_state_panel.h"
#include "presentation/components/pagination_controls.h"
#include "presentation/elements/notices.h"
#include "presentation/grid/data_grid.h"
#include "presentation/grid/grid_table_view.h"
#include "presentation/screens/home_screen.h"
#include "presentation/screens/marlo/cancel_offer_dialog.h"
#include "presentation/screens/marlo/offers_screen.h"
#include "presentation/screens/marlo/rent_coins_dialog.h"
#include "presentation/screens/marlo/user_offers_screen.h"
#include "support/app_harness.h"
#include "support/demo_market_harness.h"
#include "support/log_capture.h"
#include "support/qt_wait.h"

#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <cmath>

using test_support::await;
using test_support::waitUntil;
namespace json = boost::json;

namespace {

constexpr int kMarloTab = 3;
constexpr int kGpuTab = 0;
const char* kMarketPath = "/marlo-api/marlo/offers";
const char* kUserPath = "/marlo-api/marlo/user/offers";

class MarloTabTest : public ::testing::Test {
 protected:
  demo_market_test::Harness market{demo_market_test::testSettings(60)};
  AppHarness app{QString::fromStdString(market.url())};
  std::string plainToken;

  void SetUp() override {
    test_support::log_capture::start();
    plainToken = market.signIn();
    auto store = app.config().open();
    await(store->setString("auth_token", QString::fromStdString(plainToken)));
  }
  void TearDown() override {
    app.stop();
    test_support::log_capture::stop();
  }

  HomeScreen* home() const { return qobject_cast<HomeScreen*>(app.currentScreen()); }
  OffersScreen* screen() const { return home() ? qobject_cast<OffersScreen*>(home()->currentPage()) : nullptr; }
  UserOffersScreen* userOffers() const { return screen() ? screen()->userOffers() : nullptr; }

  // Opens the tab and waits until both halves are loaded (or failed).
  void openTab() {
    home()->tabBar()->setCurrentIndex(kMarloTab);
    ASSERT_NE(screen(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return marketSettled() && userSettled(); }, 15000));
  }
  bool marketSettled() const { return screen() && !screen()->marketPanel()->isLoading(); }
  bool userSettled() const { return userOffers() && !userOffers()->panel()->isLoading(); }
  void showUserTab(int index) {
    screen()->tabBar()->setCurrentIndex(index);
    ASSERT_TRUE(waitUntil([&] { return userSettled() && userOffers()->mode() == screen()->currentMode(); }, 15000));
  }

  // The client's requests to `path` (the test's own ask for a single offer left out).
  std::vector<sim::SeenRequest> requestsTo(const std::string& path) {
    std::vector<sim::SeenRequest> out;
    for (auto& r : market.market().requests().entries())
      if (r.path == path && !(r.query.count("limit") && r.query.at("limit") == "1") && r.query.at("limit") != "500")
        out.push_back(r);
    return out;
  }
  void fault(json::object rule) { market.market().faults().add(sim::FaultRule::fromJson(rule)); }
  QString noticeShown(const std::function<bool(const QString&)>& match, int timeoutMs = 15000) {
    QString shown;
    waitUntil([&] {
      for (const QString& text : notices::all(app.window()))
        if (match(text)) shown = text;
      return !shown.isEmpty();
    }, timeoutMs);
    return shown;
  }
  static QStringList column(DataGrid* grid, const QString& field) {
    QStringList out;
    for (int r = 0; r < grid->shownRowCount(); ++r) out << grid->cellText(r, field);
    return out;
  }
  static int rowOf(DataGrid* grid, const QString& id) { return int(column(grid, "id").indexOf(id)); }
  // A click on the current cell's row and Enter: what choosing a row is.
  static void choose(DataGrid* grid, int row) {
    grid->setCurrentCell(row, "id");
    QTest::keyClick(grid->view(GridFrozen::None), Qt::Key_Return);
  }
  json::object demoUserOffers(const std::string& token, bool history) {
    const std::string path = std::string(kUserPath) + "?limit=500&offset=0" + (history ? "&offers_type=history" : "");
    return market.web(path, token).object();
  }
};

TEST_F(MarloTabTest, TheMarketPagesThroughTheOpenOffers) {
  const auto count = market.web(std::string(kMarketPath) + "?limit=1&offset=0", plainToken).at("count").as_int64();
  const int pages = int((count + 99) / 100);
  app.start();
  openTab();
  ASSERT_GT(pages, 2);
  auto* grid = screen()->grid();
  QStringList titles;
  for (const auto& c : grid->allColumns()) titles << c.title;
  EXPECT_EQ(titles.join(","), "Offer Number,ID,Type,Amount,Status,Rent Time,Annual Rate,Total Earnings,Creation Time");
  EXPECT_EQ(grid->shownRowCount(), 100);
  EXPECT_TRUE(grid->columnFilterVisible());
  EXPECT_EQ(screen()->pagination()->pageLabel()->text(), QString("Page 1 of %1").arg(pages));
  EXPECT_FALSE(screen()->pagination()->backButton()->isEnabled());
  EXPECT_TRUE(screen()->pagination()->forwardButton()->isEnabled());
  EXPECT_EQ(screen()->marketUpdateButton()->toolTip(), "Update");
  // The lower half starts on "My offers": the user's offers on the market without a renter.
  EXPECT_EQ(screen()->tabBar()->currentIndex(), 1);
  EXPECT_EQ(screen()->tabBar()->tabText(0), "Rent offers");
  EXPECT_EQ(screen()->tabBar()->tabText(2), "History");
  EXPECT_EQ(userOffers()->mode(), OfferMode::My);
  for (const QString& status : column(userOffers()->grid(), "status")) EXPECT_EQ(status, "on_marketplace");
  for (const QString& renter : column(userOffers()->grid(), "rent_user_id")) EXPECT_EQ(renter, "0");
  app.screenshot("marlo-light");

  const QString firstOfPage1 = grid->cellText(0, "id");
  QTest::mouseClick(screen()->pagination()->forwardButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return marketSettled() && screen()->currentPage() == 2; }));
  EXPECT_EQ(screen()->pagination()->pageLabel()->text(), QString("Page 2 of %1").arg(pages));
  EXPECT_TRUE(screen()->pagination()->backButton()->isEnabled());
  EXPECT_NE(grid->cellText(0, "id"), firstOfPage1);
  QTest::mouseClick(screen()->pagination()->backButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return marketSettled() && screen()->currentPage() == 1; }));
  EXPECT_EQ(grid->cellText(0, "id"), firstOfPage1);
  std::vector<std::string> offsets;
  for (const auto& r : requestsTo(kMarketPath)) {
    offsets.push_back(r.query.count("offset") ? r.query.at("offset") : "<none>");
    EXPECT_EQ(r.query.count("limit") ? r.query.at("limit") : "", "100");
    EXPECT_EQ(r.token, plainToken);
  }
  EXPECT_EQ(offsets, (std::vector<std::string>{"0", "100", "0"}));
  // The last page: forward is off, and no press goes past it.
  screen()->_onPageChanged(pages);
  ASSERT_TRUE(waitUntil([&] { return marketSettled() && screen()->currentPage() == pages; }));
  EXPECT_FALSE(screen()->pagination()->forwardButton()->isEnabled());
  EXPECT_EQ(requestsTo(kMarketPath).back().query.at("offset"), std::to_string((pages - 1) * 100));
  const auto asked = requestsTo(kMarketPath).size();
  screen()->_onPageChanged(pages + 1);
  screen()->_onPageChanged(0);
  QTest::qWait(100);
  EXPECT_EQ(requestsTo(kMarketPath).size(), asked);

  app.runtime().themeBloc->add(ToggleThemeEvent{});
  ASSERT_TRUE(waitUntil([&] { return grid->config().isDarkTheme; }));
  app.screenshot("marlo-dark");
}

}  // namespace
