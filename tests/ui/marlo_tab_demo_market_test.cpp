// The "MARLO" tab driven through the real program against the demo marketplace started
// in-process: paging the lending market, leasing an offer, finding it under the user's offers,
// stopping it and finding it in the history; and what each failure leaves on screen.

#include "app/blocs/theme_bloc.h"
#include "infrastructure/storage/preferences_store.h"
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
#include "support/stored_credentials.h"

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

// Positions in the home screen's tab bar. The GPU tab serves as somewhere else to go, so that
// coming back loads the MARLO page anew.
constexpr int kMarloTab = 3;
constexpr int kGpuTab = 0;
// Paths without their query, because requests and fault rules are matched by path alone. Leasing
// and stopping use longer paths below the second one and need fault rules of their own.
const char* kMarketPath = "/marlo-api/marlo/offers";
const char* kUserPath = "/marlo-api/marlo/user/offers";

// Runs the program against a marketplace that belongs to the test. SetUp leaves the app unstarted:
// a test calls app.start() itself and then openTab(), which leaves room to add faults before the
// first load.
class MarloTabTest : public ::testing::Test {
 protected:
  // Must stay above app, which takes its address from the running market. The reverse order of
  // destruction also keeps the market up until the app is gone.
  demo_market_test::Harness market{demo_market_test::testSettings(60)};
  AppHarness app{QString::fromStdString(market.url())};
  std::string plainToken;

  // The token has to be in the store, under the market's address, before a test starts the app, so
  // that the program comes up already signed in. Log capture begins first because one test waits
  // for a logged error.
  void SetUp() override {
    test_support::log_capture::start();
    plainToken = market.signIn();
    auto store = app.config().open();
    await(test_support::storeCredential(*store, "auth_token", QString::fromStdString(plainToken), app.marketUrl()));
  }
  void TearDown() override {
    app.stop();
    test_support::log_capture::stop();
  }

  HomeScreen* home() const { return qobject_cast<HomeScreen*>(app.currentScreen()); }
  // Null whenever another tab's page is current. It is looked up afresh on each call, so the
  // waiting lambdas may run while pages come and go; a pointer kept across a tab change would not
  // follow the new page.
  OffersScreen* screen() const { return home() ? qobject_cast<OffersScreen*>(home()->currentPage()) : nullptr; }
  UserOffersScreen* userOffers() const { return screen() ? screen()->userOffers() : nullptr; }

  // Opens the tab and waits until both halves are loaded (or failed).
  void openTab() {
    // Selecting the index that is already current emits no change in a QTabBar, so a test that
    // wants a fresh load has to visit another tab before calling this.
    home()->tabBar()->setCurrentIndex(kMarloTab);
    ASSERT_NE(screen(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return marketSettled() && userSettled(); }, 15000));
  }
  // Settled means no longer loading, and a failed half counts as settled too. Tests that need the
  // rows check isFailed() as well.
  bool marketSettled() const { return screen() && !screen()->marketPanel()->isLoading(); }
  bool userSettled() const { return userOffers() && !userOffers()->panel()->isLoading(); }
  // The mode is compared along with the loading state, so that a settled panel of the previous tab
  // does not pass for the new one. It also returns when the load failed, which the failure test
  // uses.
  void showUserTab(int index) {
    screen()->tabBar()->setCurrentIndex(index);
    ASSERT_TRUE(waitUntil([&] { return userSettled() && userOffers()->mode() == screen()->currentMode(); }, 15000));
  }

  // The client's requests to `path` (the test's own ask for a single offer left out).
  std::vector<sim::SeenRequest> requestsTo(const std::string& path) {
    // Limits 1 and 500 mark the test's own questions, while the program asks with 100. A test's
    // own read with another limit is still counted, as in the lease test, so there the count is
    // taken after that read and compared with a later one.
    std::vector<sim::SeenRequest> out;
    for (auto& r : market.market().requests().entries())
      if (r.path == path && r.query.count("limit") && r.query.at("limit") != "1" && r.query.at("limit") != "500")
        out.push_back(r);
    return out;
  }
  // The tests count on a rule without "count" being used up by one matching request, so that the
  // retry that follows gets a real reply.
  void fault(json::object rule) { market.market().faults().add(sim::FaultRule::fromJson(rule)); }
  // Returns an empty string when nothing matches in time, which then fails the caller's
  // comparison. Callers let the match accept the opposite outcome too, so a wrong result ends the
  // wait at once and its text appears in the failure message.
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
  // Gives -1 when the id is not among the shown rows, hence the checks for at least 0 before use.
  // The row holds for the current page and load; after a reload it has to be looked up again.
  static int rowOf(DataGrid* grid, const QString& id) { return int(column(grid, "id").indexOf(id)); }
  // A click on the current cell's row and Enter: what choosing a row is.
  static void choose(DataGrid* grid, int row) {
    grid->setCurrentCell(row, "id");
    QTest::keyClick(grid->view(GridFrozen::None), Qt::Key_Return);
  }
  // Asks the marketplace directly, past the program, for the offers of whoever owns the token. The
  // limit of 500 keeps the question out of requestsTo().
  json::object demoUserOffers(const std::string& token, bool history) {
    const std::string path = std::string(kUserPath) + "?limit=500&offset=0" + (history ? "&offers_type=history" : "");
    return market.web(path, token).object();
  }
};

TEST_F(MarloTabTest, TheMarketPagesThroughTheOpenOffers) {
  const auto count = market.web(std::string(kMarketPath) + "?limit=1&offset=0", plainToken).at("count").as_int64();
  // Rounds up at 100 offers a page, as the program does: 250 offers give (250 + 99) / 100 = 3
  // pages.
  const int pages = int((count + 99) / 100);
  app.start();
  openTab();
  // With three pages or more, the jump to the last page further down lands somewhere the arrows
  // have not been.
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
  // A missing renter shows as 0 in this column, so 0 is what marks an offer nobody has leased.
  for (const QString& renter : column(userOffers()->grid(), "rent_user_id")) EXPECT_EQ(renter, "0");
  app.screenshot("marlo-light");

  const QString firstOfPage1 = grid->cellText(0, "id");
  QTest::mouseClick(screen()->pagination()->forwardButton(), Qt::LeftButton);
  // The page number is part of the condition because the panel may still look settled from the
  // load before. Waiting for that alone could compare the old rows.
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
  // Exactly three reads: the first load, forward and back. The offset is (page - 1) * 100, and
  // returning to page 1 asks again instead of showing remembered rows.
  EXPECT_EQ(offsets, (std::vector<std::string>{"0", "100", "0"}));
  // The last page: forward is off, and no press goes past it.
  screen()->_onPageChanged(pages);
  ASSERT_TRUE(waitUntil([&] { return marketSettled() && screen()->currentPage() == pages; }));
  EXPECT_FALSE(screen()->pagination()->forwardButton()->isEnabled());
  EXPECT_EQ(requestsTo(kMarketPath).back().query.at("offset"), std::to_string((pages - 1) * 100));
  const auto asked = requestsTo(kMarketPath).size();
  // One page beyond either end: both calls must be ignored. A request that never comes cannot be
  // waited for, so a short pause gives a wrong one time to arrive before the counts are compared.
  screen()->_onPageChanged(pages + 1);
  screen()->_onPageChanged(0);
  QTest::qWait(100);
  EXPECT_EQ(requestsTo(kMarketPath).size(), asked);

  app.runtime().themeBloc->add(ToggleThemeEvent{});
  ASSERT_TRUE(waitUntil([&] { return grid->config().isDarkTheme; }));
  // Only the market's "Update" bar takes the header-bar colour; the lower tabs' bar takes none.
  auto* marketBar = screen()->findChild<QWidget*>("marketBar");
  auto* userBar = screen()->findChild<QWidget*>("userBar");
  ASSERT_TRUE(marketBar && userBar);
  // A plain QWidget paints its Window colour only while autoFillBackground is on, so the flag is
  // checked together with the colour. For the lower bar the flag being off is enough.
  EXPECT_TRUE(marketBar->autoFillBackground());
  EXPECT_EQ(marketBar->palette().color(QPalette::Window), QColor(Qt::black));
  EXPECT_FALSE(userBar->autoFillBackground());
  app.screenshot("marlo-dark");
}

// The plain demo user leases an offer owned by the second account, and the same offer id is then
// followed through the market, both users' rented offers, the stop and the history. The steps
// build on each other: each one needs the state the previous one left in the marketplace.
TEST_F(MarloTabTest, LeaseAnOfferFindItUnderBothAccountsStopItAndFindItInTheHistory) {
  // An open offer of the demo's second account, on the market's first page.
  const std::string ownerToken = market.signIn(market.market().settings().withCode);
  const std::int64_t owner = market.market().settings().withCode.userId;
  QString offerId;
  json::object offer;
  // Reads the same page the program shows first, so an offer picked here must also be in the grid.
  // Kept in a named variable because the loop below walks an array inside it.
  const auto firstPage = market.web(std::string(kMarketPath) + "?limit=100&offset=0", plainToken);
  for (const auto& item : firstPage.at("items").as_array())
    if (item.at("owner_user_id").as_int64() == owner) {
      offer = item.as_object();
      offerId = QString::fromStdString(std::string(offer.at("id").as_string()));
      break;
    }
  ASSERT_FALSE(offerId.isEmpty()) << "the second account has an open offer on the first page";
  app.start();
  openTab();
  auto* grid = screen()->grid();
  const int row = rowOf(grid, offerId);
  ASSERT_GE(row, 0);

  // Escape opens nothing; "Decline" closes the question without a request.
  grid->setCurrentCell(row, "id");
  QTest::keyClick(grid->view(GridFrozen::None), Qt::Key_Escape);
  QTest::qWait(50);
  EXPECT_EQ(screen()->rentDialog(), nullptr);
  choose(grid, row);
  ASSERT_TRUE(waitUntil([&] { return screen()->rentDialog() && screen()->rentDialog()->isVisible(); }));
  auto* dialog = screen()->rentDialog();
  EXPECT_EQ(dialog->windowTitle(), "Rent the coins");
  EXPECT_EQ(dialog->amountLine()->text(), "Coins amount: " + QString::number(offer.at("amount").as_int64()));
  EXPECT_EQ(dialog->rentTimeLine()->text(), "Time period: " + QString::number(offer.at("rent_time").as_int64()));
  // The reply may carry the earnings as an integer or a double, and to_number takes either. The
  // expected text drops an empty fraction, so 12.0 reads "12" and 12.5 reads "12.5".
  const double earnings = offer.at("total_earnings").to_number<double>();
  EXPECT_EQ(dialog->revenueLine()->text().toStdString(),
            "Revenue: " + (earnings == std::trunc(earnings) ? std::to_string(std::int64_t(earnings))
                                                            : RentCoinsDialog::plainNumber(GridValue(earnings)).toStdString()));
  app.screenshot("marlo-rent-dialog", dialog);
  // Marks where the log of requests stood before declining. The entries after it are searched for
  // a lease path instead of being counted, so an unrelated request in between does no harm.
  const auto leasesBefore = market.market().requests().entries().size();
  QTest::mouseClick(dialog->declineButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return screen()->rentDialog() == nullptr; }));
  for (std::size_t i = leasesBefore; i < market.market().requests().entries().size(); ++i)
    EXPECT_EQ(market.market().requests().entries()[i].path.find("/lease/"), std::string::npos);

  // "Proceed" leases it; the market is not read again.
  const auto marketReads = requestsTo(kMarketPath).size();
  choose(grid, row);
  ASSERT_TRUE(waitUntil([&] { return screen()->rentDialog() && screen()->rentDialog()->isVisible(); }));
  QTest::mouseClick(screen()->rentDialog()->proceedButton(), Qt::LeftButton);
  EXPECT_EQ(noticeShown([](const QString& t) { return t.startsWith("Offer leased") || t.startsWith("Failed"); }),
            "Offer leased successfully!");
  EXPECT_TRUE(waitUntil([&] { return screen()->rentDialog() == nullptr; }));
  EXPECT_EQ(requestsTo(kMarketPath).size(), marketReads);
  bool rented = false;
  // Held in a variable so that the array outlives the loop; iterating over the returned temporary
  // directly would leave the loop with destroyed items. The owner's token is used because this
  // confirms the lease from the other side, apart from what the program shows.
  const json::object ownerOffers = demoUserOffers(ownerToken, false);
  for (const auto& item : ownerOffers.at("items").as_array())
    if (item.at("id").as_string() == offerId.toStdString())
      rented = item.at("status").as_string() == "rented" &&
               item.at("rent_user_id").as_int64() == market.market().settings().plain.userId;
  EXPECT_TRUE(rented) << "the demo has the offer rented by the demo user";

  // Under "Rent offers" of the renter...
  showUserTab(0);
  ASSERT_GE(rowOf(userOffers()->grid(), offerId), 0);
  for (const QString& status : column(userOffers()->grid(), "status"))
    EXPECT_TRUE(status == "rented" || status == "cancelled_by_renter") << status.toStdString();
  // ... and of its owner, once the owner is the one signed in.
  await(test_support::storeCredential(*app.runtime().store, "auth_token", QString::fromStdString(ownerToken), app.marketUrl()));
  home()->tabBar()->setCurrentIndex(kGpuTab);
  openTab();
  showUserTab(0);
  ASSERT_GE(rowOf(userOffers()->grid(), offerId), 0) << "the owner sees the rented offer";
  app.screenshot("marlo-rent-offers-of-owner");
  // Back to the renter, since the stop below has to be recorded as cancelled_by_renter.
  await(test_support::storeCredential(*app.runtime().store, "auth_token", QString::fromStdString(plainToken), app.marketUrl()));
  home()->tabBar()->setCurrentIndex(kGpuTab);
  openTab();
  showUserTab(0);

  // Stopping it: "Cancel" closes and reloads; "Ok" stops, tells so and reloads.
  auto* rentGrid = userOffers()->grid();
  const int stopRow = rowOf(rentGrid, offerId);
  ASSERT_GE(stopRow, 0);
  // Declining comes first because it leaves the offer rented for the second round. Both rounds
  // must end in a reload.
  for (const bool confirm : {false, true}) {
    const auto reads = requestsTo(kUserPath).size();
    // The row is searched for again in each round, as the reload in between may have put the offer
    // elsewhere.
    choose(userOffers()->grid(), rowOf(userOffers()->grid(), offerId));
    ASSERT_TRUE(waitUntil([&] { return userOffers()->cancelDialog() && userOffers()->cancelDialog()->isVisible(); }));
    auto* stop = userOffers()->cancelDialog();
    EXPECT_EQ(stop->windowTitle(), "Stop renting");
    EXPECT_EQ(stop->question()->text(), "Do you want to stop the rent before due time?");
    if (!confirm) {
      app.screenshot("marlo-stop-dialog", stop);
      QTest::mouseClick(stop->cancelButton(), Qt::LeftButton);
    } else {
      QTest::mouseClick(stop->okButton(), Qt::LeftButton);
      EXPECT_EQ(noticeShown([](const QString& t) { return t.startsWith("Offer cancel") || t.startsWith("Failed"); }),
                "Offer cancel successfully!");
    }
    // All three conditions are needed: the closed dialog and the settled panel could both hold
    // before the reload has begun, and the higher request count proves it was sent.
    ASSERT_TRUE(waitUntil([&] { return userOffers()->cancelDialog() == nullptr && userSettled() &&
                                       requestsTo(kUserPath).size() > reads; }));
  }
  // Right after the stop the offer stays under "Rent offers" with its new status; it is looked for
  // in the history once the marketplace clock has moved on.
  ASSERT_GE(rowOf(userOffers()->grid(), offerId), 0);
  EXPECT_EQ(userOffers()->grid()->cellText(rowOf(userOffers()->grid(), offerId), "status"), "cancelled_by_renter");

  // A minute later the marketplace has processed the stop: the offer is in the history, and
  // choosing it there opens nothing.
  market.market().state().advanceClock(61);
  showUserTab(2);
  // at() throws for a missing key, so count() is asked first and a missing parameter becomes an
  // ordinary mismatch.
  EXPECT_EQ(requestsTo(kUserPath).back().query.count("offers_type") ? requestsTo(kUserPath).back().query.at("offers_type") : "",
            "history");
  int inHistory = -1;
  // The history is paged, so the offer may be beyond the first page. At least one page is examined
  // even if the page count is 0, and the loop stops on the page that holds the offer, so the row
  // found still fits the grid shown below.
  for (int page = 1; page <= std::max(1, userOffers()->pageCount()) && inHistory < 0; ++page) {
    if (page > 1) {
      QTest::mouseClick(userOffers()->pagination()->forwardButton(), Qt::LeftButton);
      ASSERT_TRUE(waitUntil([&] { return userSettled() && userOffers()->currentPage() == page; }));
    }
    inHistory = rowOf(userOffers()->grid(), offerId);
  }
  ASSERT_GE(inHistory, 0) << "the stopped offer is in the history";
  EXPECT_EQ(userOffers()->grid()->cellText(inHistory, "processed_cancel"), "true");
  choose(userOffers()->grid(), inHistory);
  QTest::qWait(100);
  EXPECT_EQ(userOffers()->cancelDialog(), nullptr);
  app.screenshot("marlo-history");
}

TEST_F(MarloTabTest, AFailedPageSaysWhyInItsHalfAndTriesAgain) {
  app.start();
  openTab();
  const json::object page = market.web(std::string(kMarketPath) + "?limit=2&offset=0", plainToken).object();
  json::object stringAmount = page;
  // Just the second of two items gets a string for its amount, so the case shows that one bad row
  // fails the whole page and is not skipped.
  stringAmount["items"].as_array()[1].as_object()["amount"] = "5";
  const std::string withoutCount = json::serialize(json::object{{"items", page.at("items")}});
  struct Case {
    const char* name;
    json::object fault;
    std::string expected;  // the whole text, or its start when it ends in "…"
  };
  const std::vector<Case> cases = {
      {"no count", {{"path", kMarketPath}, {"status", 200}, {"body", withoutCount}},
       "Exception: Failed to fetch offers: Exception: \"count\" is missing"},
      {"string amount", {{"path", kMarketPath}, {"status", 200}, {"body", json::serialize(stringAmount)}},
       "Exception: Failed to fetch offers: Exception: test"},
      {"500", {{"path", kMarketPath}, {"status", 500}, {"body", "{\"error\":\"boom\"}"}},
       "Exception: Failed to fetch offers: HttpException: …"},
      // Twice: the network layer sends a request again once when a kept-alive connection drops.
      {"dropped", {{"path", kMarketPath}, {"drop", true}, {"count", 2}}, "Exception: Failed to fetch offers: HttpException: …"},
      {"malformed", {{"path", kMarketPath}, {"status", 200}, {"body", "{\"count\":"}},
       "Exception: Failed to fetch offers: …"},
  };
  for (const auto& c : cases) {
    // Added right before the press so that this reload is the one it hits. Being used up by then,
    // it leaves the retry at the end of the round to succeed.
    fault(c.fault);
    QTest::mouseClick(screen()->marketUpdateButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return screen()->marketPanel()->isFailed(); }, 15000)) << c.name;
    const QString shown = screen()->marketPanel()->failureText();
    const QString expected = QString::fromStdString(c.expected);
    // The closing ellipsis is U+2026, a single character in a QString, so chopped(1) removes it
    // whole and leaves the start to compare. Such cases end in text from lower layers that the
    // test does not fix.
    if (expected.endsWith(QChar(0x2026))) EXPECT_TRUE(shown.startsWith(expected.chopped(1))) << c.name << ": " << shown.toStdString();
    else EXPECT_EQ(shown, expected) << c.name;
    EXPECT_TRUE(screen()->marketPanel()->retryButton()->isVisible()) << c.name;
    EXPECT_FALSE(screen()->isLoading()) << c.name;
    if (std::string(c.name) == "no count") app.screenshot("marlo-market-failed");
    QTest::mouseClick(screen()->marketPanel()->retryButton(), Qt::LeftButton);
    // A failed panel also counts as settled, so the failure has to be gone as well before the rows
    // are counted.
    ASSERT_TRUE(waitUntil([&] { return marketSettled() && !screen()->marketPanel()->isFailed(); }, 15000)) << c.name;
    EXPECT_EQ(screen()->grid()->shownRowCount(), 100) << c.name;
  }

  // The lower half fails on its own and tries again the same way.
  fault({{"path", kUserPath}, {"status", 500}, {"body", "{\"error\":\"down\"}"}});
  showUserTab(0);
  EXPECT_TRUE(userOffers()->panel()->failureText().startsWith("Exception: Failed to fetch user offers: HttpException: "))
      << userOffers()->panel()->failureText().toStdString();
  EXPECT_FALSE(screen()->marketPanel()->isFailed());
  QTest::mouseClick(userOffers()->panel()->retryButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return userSettled() && !userOffers()->panel()->isFailed(); }, 15000));
}

TEST_F(MarloTabTest, TheLowerUpdateRefreshesTheShownTabAndAFailedOneKeepsItsRows) {
  app.start();
  openTab();
  const auto before = requestsTo(kUserPath).size();
  QTest::mouseClick(screen()->userUpdateButton(), Qt::LeftButton);
  // A refresh works inside the grid and leaves the rows in place, so the grid's own loading flag
  // is watched here, not the panel's. The request count guards against passing before the refresh
  // has started.
  ASSERT_TRUE(waitUntil([&] { return requestsTo(kUserPath).size() > before && !userOffers()->grid()->isLoading(); }));
  EXPECT_EQ(requestsTo(kUserPath).back().query.count("offers_type"), 0u) << "\"My offers\" was refreshed";
  const QStringList rows = column(userOffers()->grid(), "id");
  ASSERT_FALSE(rows.isEmpty());

  fault({{"path", kUserPath}, {"status", 500}, {"body", "{\"error\":\"down\"}"}});
  QTest::mouseClick(screen()->userUpdateButton(), Qt::LeftButton);
  // A failed refresh changes neither the rows nor the panel, so the log line is what tells the
  // test that the failure has arrived.
  ASSERT_TRUE(waitUntil([&] { return test_support::log_capture::anyStartsWith("Error fetching rent servers: "); }));
  EXPECT_TRUE(waitUntil([&] { return !userOffers()->grid()->isLoading(); }));
  EXPECT_EQ(column(userOffers()->grid(), "id"), rows);
  EXPECT_FALSE(userOffers()->panel()->isFailed());

  // Each tab's refresh reaches its own grid once it has been shown.
  showUserTab(2);
  // Counted after the history tab has loaded, so the increase waited for below comes from the
  // button and not from showing the tab.
  const auto history = requestsTo(kUserPath).size();
  QTest::mouseClick(screen()->userUpdateButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return requestsTo(kUserPath).size() > history && !userOffers()->grid()->isLoading(); }));
  EXPECT_EQ(requestsTo(kUserPath).back().query.at("offers_type"), "history");
}

TEST_F(MarloTabTest, AFailedLeaseOrStopIsToldAndClosesItsQuestion) {
  app.start();
  openTab();
  fault({{"path", "/marlo-api/marlo/user/offers/lease/*"}, {"status", 409}, {"body", "{\"error\":\"taken\"}"}});
  // Any row will do, as the marketplace answers the lease with the prepared 409 whichever offer is
  // chosen.
  choose(screen()->grid(), 0);
  ASSERT_TRUE(waitUntil([&] { return screen()->rentDialog() && screen()->rentDialog()->isVisible(); }));
  QTest::mouseClick(screen()->rentDialog()->proceedButton(), Qt::LeftButton);
  const QString leased = noticeShown([](const QString& t) { return t.startsWith("Failed to lease") || t.startsWith("Offer leased"); });
  // Two layers add their own prefix to the network error, which is why "Failed to lease offer"
  // appears twice.
  EXPECT_TRUE(leased.startsWith("Failed to lease offer: Exception: Failed to lease offer: HttpException: ")) << leased.toStdString();
  EXPECT_TRUE(waitUntil([&] { return screen()->rentDialog() == nullptr; }));

  // My own offer on the market, stopped while the connection drops after the request went out:
  // the offers tell it was not stopped, and the page is read again.
  ASSERT_GT(userOffers()->grid()->shownRowCount(), 0);
  fault({{"path", "/marlo-api/marlo/user/offers/cancel/*"}, {"drop", true}});
  const auto reads = requestsTo(kUserPath).size();
  choose(userOffers()->grid(), 0);
  ASSERT_TRUE(waitUntil([&] { return userOffers()->cancelDialog() && userOffers()->cancelDialog()->isVisible(); }));
  QTest::mouseClick(userOffers()->cancelDialog()->okButton(), Qt::LeftButton);
  const QString stopped = noticeShown([](const QString& t) { return t.startsWith("The marketplace did not stop") || t.startsWith("Offer cancel"); });
  EXPECT_TRUE(stopped.startsWith("The marketplace did not stop offer ")) << stopped.toStdString();
  EXPECT_TRUE(waitUntil([&] { return userOffers()->cancelDialog() == nullptr && requestsTo(kUserPath).size() > reads && userSettled(); }));
}

TEST_F(MarloTabTest, LeavingTheTabWhileItsPagesAreSlowIsSafe) {
  app.start();
  // Both halves are delayed, so two replies are outstanding when the page goes away. The rules are
  // added after the start but before the tab is opened, whose load they are meant for.
  fault({{"path", kMarketPath}, {"delay_ms", 1500}});
  fault({{"path", kUserPath}, {"delay_ms", 1500}});
  // openTab() is not used here because it would wait until both halves had loaded, and the page
  // has to be left before that.
  home()->tabBar()->setCurrentIndex(kMarloTab);
  ASSERT_NE(screen(), nullptr);
  EXPECT_TRUE(screen()->marketPanel()->isLoading());
  // Gives the requests time to go out. The later pause of 2500 ms outlasts the 1500 ms delay, so
  // the replies come in while the page is no longer there.
  QTest::qWait(200);
  home()->tabBar()->setCurrentIndex(kGpuTab);
  QTest::qWait(2500);
  EXPECT_EQ(screen(), nullptr);
  openTab();
  // The reopened page starts from the beginning, on page 1 and "My offers", and loads normally
  // although its predecessor was left halfway.
  EXPECT_EQ(screen()->currentPage(), 1);
  EXPECT_EQ(screen()->tabBar()->currentIndex(), 1);
}

}  // namespace
