// The "Flash bid" tab driven through the real program against the demo marketplace started
// in-process: its rows, the renter's own bids and the lists in colour, the row menu and its two
// dialogs, picking rows, and what a failing or slow feed leaves on screen.

#include "app/blocs/theme_bloc.h"
#include "app/service_registry.h"
#include "infrastructure/repositories/hiveos_workers_repository.h"
#include "presentation/components/oc_parameter_field.h"
#include "presentation/components/oc_parameters.h"
#include "presentation/screens/flashbid/order_dialog.h"
#include "infrastructure/storage/preferences_store.h"
#include "infrastructure/services/rig_lists.h"
#include "presentation/components/rig_list_actions.h"
#include "presentation/elements/notices.h"
#include "presentation/grid/data_grid.h"
#include "presentation/grid/grid_table_model.h"
#include "presentation/grid/grid_table_view.h"
#include "presentation/screens/flashbid/flashbid_detail_dialog.h"
#include "presentation/screens/flashbid/flashbid_screen.h"
#include "presentation/screens/flashbid/flashbid_servers_screen.h"
#include "presentation/screens/home_screen.h"
#include "presentation/screens/gpu_tab/main_tab.h"
#include "presentation/screens/gpu_tab/reason_dialog.h"
#include "presentation/screens/gpu_tab/servers_screen.h"
#include "support/app_harness.h"
#include "support/demo_market_harness.h"
#include "support/log_capture.h"
#include "support/qt_wait.h"
#include "support/stored_credentials.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <set>

using test_support::await;
using test_support::waitUntil;
namespace json = boost::json;

namespace {

// Large enough that the demo holds both kinds of server: the first test needs more than 10 open
// for bidding and also some that are not.
constexpr std::size_t kServers = 120;
constexpr int kFlashbidTab = 1;

// Drives the tab with mouse and keys, and checks it against what the marketplace itself reports.
// SetUp() stores the session and the API key, then each test starts the program, usually through
// startAndOpen(). The helpers fall into three groups: those that find the current page and its
// rows, those that act as another client of the marketplace, and those that click menus and rows.
class FlashbidScreenTest : public ::testing::Test {
 protected:
  // The marketplace comes first because the program's initialiser needs its address, and `account`
  // below refers into its settings. Moving either above it would read a member that is not built
  // yet.
  demo_market_test::Harness market{demo_market_test::testSettings(kServers)};
  AppHarness app{QString::fromStdString(market.url())};
  const sim::DemoAccount& account = market.market().settings().plain;
  std::string token;

  void SetUp() override {
    // Capturing begins before the program starts, so the log checks also cover the lines written
    // during start-up.
    test_support::log_capture::start();
    token = market.signIn();
    auto store = app.config().open();
    await(test_support::storeCredential(*store, "auth_token", QString::fromStdString(token), app.marketUrl()));
    // Two separate credentials: the token opens the web orders list, while the API key is what
    // snapshots and bids are asked with. Both are stored under the marketplace's address, the same
    // one the program is given.
    await(test_support::storeCredential(*store, "userAuthKey", QString::fromStdString(account.apiKey), app.marketUrl()));
  }
  void TearDown() override {
    // The program stops before the capture does, so lines written while it shuts down are still
    // collected.
    app.stop();
    test_support::log_capture::stop();
  }

  HomeScreen* home() const { return qobject_cast<HomeScreen*>(app.currentScreen()); }
  // Looked up afresh on each call, since leaving the tab destroys the page. It gives null when the
  // home screen is not up or another tab is open, so a pointer kept across a tab change would
  // dangle.
  FlashbidServersScreen* screen() const {
    auto* page = home() ? qobject_cast<FlashbidScreen*>(home()->currentPage()) : nullptr;
    return page ? page->serversScreen() : nullptr;
  }
  DataGrid* grid() const { return screen() ? screen()->grid() : nullptr; }
  PreferencesStore& store() { return *app.runtime().store; }

  // Starts the program, lets the GPU tab store who the user is, then opens "Flash bid".
  void startAndOpen() {
    app.start();
    auto* gpu = qobject_cast<MainTab*>(home()->currentPage());
    ASSERT_NE(gpu, nullptr);
    // Waiting for the GPU tab's first load matters: that tab stores the user id, and own bids
    // cannot be told from others' without it. A test that needs the id to be absent calls
    // app.start() and openTab() itself.
    ASSERT_TRUE(waitUntil([&] { return gpu->serversScreen()->firstLoadDone(); }, 15000));
    openTab();
  }
  void openTab() {
    home()->tabBar()->setCurrentIndex(kFlashbidTab);
    ASSERT_NE(screen(), nullptr);
    // A failed first load counts as done too, so this wait also ends when the feed answers with an
    // error. The failing assertion would leave just this helper, not the test that called it.
    ASSERT_TRUE(waitUntil([&] { return screen()->firstLoadDone(); }, 15000));
  }
  void pressUpdate() { QTest::mouseClick(screen()->updateButton(), Qt::LeftButton); }
  bool waitIdle() {
    // Two conditions together: no fault rule is still waiting in the marketplace, and the grid has
    // finished loading. The result is false after 15 seconds, so callers assert on it.
    return waitUntil([&] { return market.market().faults().list().empty() && !grid()->isLoading(); }, 15000);
  }

  // Asks the marketplace directly and not the grid, which gives the tests a second source to
  // compare the rows with. Each call is a new request and so sees bids placed since the last one.
  json::object snapshot() { return market.snapshot(account.apiKey); }
  // The ids of the servers a renter can bid on, in the snapshot's order.
  static std::vector<std::string> openForBidding(const json::object& snapshot) {
    std::vector<std::string> ids;
    for (const auto& [key, value] : snapshot)
      if (demo_market_test::openForBidding(value.as_object())) ids.emplace_back(key);
    return ids;
  }

  // Returns the position among the rows shown now, or -1 if the rig is not there. Sorting,
  // filtering or a refresh can move a row, so look it up again after any of them.
  int shownRowOf(const QString& rig) const {
    for (int r = 0; r < grid()->shownRowCount(); ++r)
      if (grid()->shownRow(r).value("rig_id").textForm() == rig) return r;
    return -1;
  }
  // Reads the colour through the model role that carries it, not from pixels, so the theme and the
  // selection cannot disturb the comparison. The rig must be in a shown row.
  QColor colourOf(const QString& rig) const {
    const int r = shownRowOf(rig);
    return grid()->model()->data(grid()->model()->index(r, 0), GridTableModel::RowColourRole).value<QColor>();
  }
  // Two forms of "no colour" are accepted: an invalid QColor, which is what an empty variant
  // converts to, and a fully transparent one.
  static bool clear(const QColor& c) { return !c.isValid() || c.alpha() == 0; }
  QString rigAt(int shownRow) const { return grid()->shownRow(shownRow).value("rig_id").textForm(); }

  // A rig whose bids hold no bid of the user's and that the marketplace lets the user bid on.
  QString freeRig(const std::set<QString>& besides = {}) {
    // One snapshot serves the whole search and the first fitting server wins. Repeated calls
    // therefore tend to give the same rig, and a test that needs several passes those it already
    // has in `besides`.
    const json::object shot = snapshot();
    for (const std::string& id : openForBidding(shot)) {
      const auto& s = shot.at(id).as_object();
      // A server without GPUs has no power limit to bid with, and the marketplace does not rent a
      // server to its own host.
      if (s.at("gpus").as_array().empty() || s.at("host").as_int64() == account.userId) continue;
      if (s.at("gpus").as_array().at(0).at("pl").as_array().size() != 2) continue;  // a power limit is required
      if (s.at("reliability").to_number<double>() < 0.9) continue;  // the demo refuses flaky hosts now and then
      bool mine = false;
      for (const auto& b : s.at("bids").as_array()) mine = mine || b.at("owner").as_int64() == account.userId;
      // One bid of the user's among many is enough to rule the rig out, because a later check of
      // its colour or bids could not tell the old bid from the new one.
      if (!mine && !besides.count(QString::fromStdString(id))) return QString::fromStdString(id);
    }
    // Empty when nothing fits. Several tests assert on this, as an empty id would make the next
    // lookup in the snapshot throw.
    return {};
  }
  // Bids on the rig through the marketplace's own API, as another client would.
  json::object bid(const QString& rig, double pricePerGpu) {
    const json::object s = snapshot().at(rig.toStdString()).as_object();
    json::array oc;
    // One entry per GPU, each asking for the second number of that GPU's power range: [100, 300]
    // gives 300. The rig needs two-number ranges, which freeRig() has checked for the first GPU.
    for (const auto& gpu : s.at("gpus").as_array()) oc.push_back(json::object{{"pl", gpu.at("pl").as_array().at(1)}});
    json::object order{{"renting_server", rig.toStdString()}, {"price", pricePerGpu}, {"currency", "ORMIX-Blockchain"},
                       {"image", "hiveos"}, {"oc", oc}, {"env", json::object{{"rig_id", "777"}, {"rig_pass", "pass-777"}}}};
    // The endpoint takes a list of orders, so even a single bid travels in an array.
    const auto reply = market.post("/v1/create_flashbid_orders", json::array{order}, market.v1Key(account.apiKey));
    // Status 200 does not mean the bid was taken. One under the minimum also comes back with 200
    // and is named in "failed_to_rent_servers", so the caller has to look into the reply.
    EXPECT_EQ(reply.status, 200) << reply.body;
    return reply.json.is_object() ? reply.object() : json::object();
  }
  double minBid(const QString& rig) { return snapshot().at(rig.toStdString()).at("min_bid").to_number<double>(); }

  QMenu* rightClick(int shownRow) {
    auto* view = grid()->view(GridFrozen::None);
    // The rectangle of column 0 supplies the height of the click and a fixed 30 pixels the
    // distance from the left. The row has to be scrolled into view for the point to hit it.
    const QRect rowRect = view->visualRect(grid()->model()->index(shownRow, 0));
    QTest::mouseClick(view->viewport(), Qt::RightButton, {}, QPoint(30, rowRect.center().y()));
    // The outcome of the wait is not returned. Callers check the pointer instead, which stays null
    // when no menu was made.
    waitUntil([&] { return screen()->contextMenu() && screen()->contextMenu()->isVisible(); });
    return screen()->contextMenu();
  }
  static QStringList menuTexts(QMenu* menu) {
    QStringList texts;
    for (auto* action : menu->actions()) texts << action->text();
    return texts;
  }
  // Clicks the middle of the entry as a person would, rather than triggering the action. When no
  // entry has this text nothing is clicked, and the test fails at its next wait.
  static void choose(QMenu* menu, const QString& text) {
    for (auto* action : menu->actions())
      if (action->text() == text) QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
  }
  FlashbidDetailDialog* openDetail(int shownRow, const QString& entry) {
    QMenu* menu = rightClick(shownRow);
    if (!menu) return nullptr;
    choose(menu, entry);
    // The dialog appears some time after the click, hence the wait. Null comes back if it was not
    // created in time.
    waitUntil([&] { return screen()->detailDialog() && screen()->detailDialog()->isVisible(); });
    return screen()->detailDialog();
  }
  ReasonDialog* reasonDialog() const {
    // Searched among the application's windows. Requiring visibility skips a dialog from an
    // earlier step that is closed but not yet deleted.
    for (auto* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<ReasonDialog*>(w); d && d->isVisible()) return d;
    return nullptr;
  }
  void addThroughMenu(int shownRow, const QString& item, const QString& reason) {
    QMenu* menu = rightClick(shownRow);
    ASSERT_NE(menu, nullptr);
    choose(menu, item);
    // The dialog opens after the menu click has been handled, so typing straight away would have
    // no field to go to.
    ASSERT_TRUE(waitUntil([&] { return reasonDialog() != nullptr; }));
    QTest::keyClicks(reasonDialog()->reasonField(), reason);
    QTest::mouseClick(reasonDialog()->addButton(), Qt::LeftButton);
  }
  // Goes through the real mouse path, so the modifiers reach the selection code as they would from
  // a person. The row must be on screen, as in rightClick().
  void clickRow(int shownRow, Qt::KeyboardModifiers modifiers = {}) {
    auto* view = grid()->view(GridFrozen::None);
    const QRect rowRect = view->visualRect(grid()->model()->index(shownRow, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, QPoint(30, rowRect.center().y()));
  }
};

TEST_F(FlashbidScreenTest, TheTabShowsEveryServerOpenForBiddingUnderItsColumnsAndButtons) {
  startAndOpen();
  QStringList titles;
  for (const auto& column : grid()->allColumns()) titles << column.title;
  // Joining the titles checks their order as well as their wording.
  EXPECT_EQ(titles.join(","),
            "Rig ID,Min bid,Current bid,Bids,GPUs,OC,CPU,Cores,Threads,RAM,CUDA,Max rent time,CC,Host,Reliability,Energy price");
  EXPECT_TRUE(grid()->columnFilterVisible());
  EXPECT_EQ(screen()->saveButton()->accessibleName(), "Save filters & sort");
  // A button's text treats a single ampersand as the mark of a shortcut key, so it is doubled to
  // be drawn once. The accessible name has no such rule and holds one.
  EXPECT_EQ(screen()->saveButton()->text(), "Save filters && sort");
  EXPECT_EQ(screen()->workersButton()->text(), "Create 10 workers");
  EXPECT_EQ(screen()->orderButton()->text(), "Create order");
  EXPECT_EQ(screen()->updateButton()->toolTip(), "Update");

  // Offline servers, servers rented on demand, not working properly or without a rental length
  // are not in the grid; every other one is, in one row each.
  const std::vector<std::string> expected = openForBidding(snapshot());
  // These two bounds keep the comparison meaningful: there must be servers to show and also
  // servers to leave out.
  ASSERT_GT(expected.size(), 10u);
  ASSERT_LT(expected.size(), kServers) << "the demo has servers that are not open for bidding";
  std::set<QString> shown;
  for (int r = 0; r < grid()->shownRowCount(); ++r) {
    const GridRow row = grid()->shownRow(r);
    // A server without GPUs stays visible as an error row that names it.
    if (row.value("rig_id").textForm() == "error") {
      const QString gpus = row.value("gpus").textForm();
      ASSERT_TRUE(gpus.startsWith("No GPUs on server ")) << gpus.toStdString();
      // The prefix "No GPUs on server " is 18 characters long, so "No GPUs on server 42" leaves
      // "42" and the row counts for that id.
      shown.insert(gpus.mid(18));
    } else {
      shown.insert(row.value("rig_id").textForm());
    }
  }
  std::set<QString> wanted;
  for (const auto& id : expected) wanted.insert(QString::fromStdString(id));
  // Comparing sets ignores the grid's order but catches both a missing server and one that should
  // have been left out.
  EXPECT_EQ(shown, wanted);
  app.screenshot("flashbid-tab");
}

TEST_F(FlashbidScreenTest, OwnBidsColourTheirRowsAfterUpdateBeforeTheListColours) {
  startAndOpen();
  // Checked first because the own-bid colour depends on it: without the id the later failures
  // would point at the colours instead of the cause.
  ASSERT_EQ(screen()->userId(), QString::number(account.userId)) << "the GPU tab stored who the user is";
  const QString winning = freeRig();
  // Each search excludes the rigs found before it. No bid has been placed yet, so without that all
  // three would be the same rig.
  const QString tooLow = freeRig({winning});
  const QString watched = freeRig({winning, tooLow});
  ASSERT_FALSE(winning.isEmpty());
  ASSERT_FALSE(tooLow.isEmpty());
  ASSERT_FALSE(watched.isEmpty());

  // A winning bid, and one under the minimum that the marketplace refuses, placed through its API.
  ASSERT_EQ(json_text::write(bid(winning, minBid(winning) * 2 + 1).at("created_orders")).find(winning.toStdString()) != std::string::npos, true);
  // Half the minimum is refused and the reply names the rig. This bid is the counterpart of the
  // winning one, which at twice the minimum plus 1 lies above it even for a minimum of 0.
  ASSERT_EQ(json_text::write(bid(tooLow, minBid(tooLow) * 0.5).at("failed_to_rent_servers")), "[\"" + tooLow.toStdString() + "\"]");
  EXPECT_TRUE(clear(colourOf(winning))) << "nothing changes before Update";
  pressUpdate();
  ASSERT_TRUE(waitIdle());
  // The number reads as alpha, red, green, blue. The alpha B2 is 178 of 255, so the row is tinted
  // at about 70 percent and the text stays readable.
  EXPECT_EQ(colourOf(winning), QColor::fromRgba(0xB200FF09));
  // A bid the marketplace did not take leaves no mark.
  EXPECT_TRUE(clear(colourOf(tooLow)));
  EXPECT_EQ(grid()->shownRow(shownRowOf(tooLow)).value("bids").textForm().contains(QString::number(account.userId)), false);

  // Listed rigs: watch-list dark green, black-list red, both dark green; an own bid wins.
  await(screen()->lists().add(rig_lists::kWatchlist, watched, "fast"));
  // No Update is pressed between changing a list and reading the colour: the lists act on the rows
  // at once, while bids need a new snapshot.
  EXPECT_EQ(colourOf(watched), QColor::fromRgba(0xB2047F17));
  await(screen()->lists().add(rig_lists::kBlacklist, watched, "also"));
  EXPECT_EQ(colourOf(watched), QColor::fromRgba(0xB2047F17)) << "on both lists";
  await(screen()->lists().remove(rig_lists::kWatchlist, watched));
  EXPECT_EQ(colourOf(watched), QColor::fromRgba(0xB2FF0000));
  await(screen()->lists().add(rig_lists::kBlacklist, winning, "own bid first"));
  EXPECT_EQ(colourOf(winning), QColor::fromRgba(0xB200FF09)) << "the own bid colours a black-listed rig";
  app.screenshot("flashbid-colours");
  app.runtime().themeBloc->add(ToggleThemeEvent{});
  // The theme change reaches the grid later than the event is added, and a picture taken too early
  // would show the light look.
  ASSERT_TRUE(waitUntil([&] { return grid()->config().isDarkTheme; }));
  app.screenshot("flashbid-colours-dark");
}

// The colour rule over bids texts as the feed writes them: the last bid written decides.
TEST_F(FlashbidScreenTest, TheLastBidWrittenDecidesTheOwnBidColour) {
  startAndOpen();
  const QString me = QString::number(account.userId);
  const QString rig = rigAt(0);
  await(screen()->lists().add(rig_lists::kBlacklist, rig, "listed"));
  // The rig goes on both lists, so the fallback is the watch-list's dark green. Any other colour
  // in the cases below must then come from the bids text.
  await(screen()->lists().add(rig_lists::kWatchlist, rig, "listed"));
  const auto bidText = [](const QString& owner, bool active) {
    return QStringLiteral("ID: 5 | Owner: %1 | Active: %2 | Price: 0.5 | PL: 300").arg(owner, active ? "true" : "false");
  };
  struct Case {
    const char* name;
    QString bids;
    QRgb colour;
  };
  // An own bid colours the row when it is the last one written: bright green if active, yellow if
  // not. With another's bid after it, the row falls back to the list colour although the own bid
  // is active.
  const Case cases[] = {
      {"own active bid", "(" + bidText(me, true) + ")", 0xB200FF09},
      {"own bid written last", "(" + bidText("12", true) + ", " + bidText(me, true) + ")", 0xB200FF09},
      {"own bid not active", "(" + bidText(me, false) + ")", 0xB2FFEA00},
      {"another's bid written last", "(" + bidText(me, true) + ", " + bidText("13", true) + ")", 0xB2047F17},
      {"no bids", "()", 0xB2047F17},
  };
  for (const Case& c : cases) {
    // The row is made by hand from the rig id and the bids text, so the rule can be tried on texts
    // the demo might not produce.
    GridRow row{{"rig_id", GridValue(std::int64_t(rig.toLongLong()))}, {"bids", GridValue(c.bids)}};
    EXPECT_EQ(screen()->rowColour(row), QColor::fromRgba(c.colour)) << c.name;
  }
  // With no rig id there is nothing to look up in the lists, and without bids nothing else gives a
  // colour.
  EXPECT_TRUE(clear(screen()->rowColour(GridRow{{"bids", GridValue(QStringLiteral("()"))}}))) << "no rig id";
}

TEST_F(FlashbidScreenTest, WithoutAStoredUserIdOnlyTheListsColour) {
  app.start();
  // The test rests on the id not being stored yet, so it stops here if the GPU tab was quicker.
  // That is also why startAndOpen(), which waits for that tab, is not used.
  ASSERT_TRUE(store().getString("user_id") == std::nullopt);
  openTab();
  EXPECT_FALSE(screen()->userId());
  const QString rig = rigAt(0);
  await(screen()->lists().add(rig_lists::kBlacklist, rig, "no"));
  // Looks at the whole grid and not just the listed rig, because rows with bids of other users
  // must stay uncoloured too.
  for (int r = 0; r < grid()->shownRowCount(); ++r) {
    const QColor c = grid()->model()->data(grid()->model()->index(r, 0), GridTableModel::RowColourRole).value<QColor>();
    if (rigAt(r) == rig) EXPECT_EQ(c, QColor::fromRgba(0xB2FF0000));
    else EXPECT_TRUE(clear(c)) << rigAt(r).toStdString();
  }
}

TEST_F(FlashbidScreenTest, TheRowMenuFollowsTheListsAndOpensBothDialogs) {
  startAndOpen();
  const int row = 0;
  const QString rig = rigAt(row);
  QMenu* menu = rightClick(row);
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menuTexts(menu), QStringList({"Add to Watchlist", "Add to Blacklist", "Server bids", "Server PL (OC)"}));
  for (auto* action : menu->actions()) EXPECT_EQ(menu->actionGeometry(action).height(), 48);
  EXPECT_TRUE(app.window()->frameGeometry().contains(menu->geometry())) << "inside the window";
  app.screenshot("flashbid-menu");
  app.screenshot("flashbid-menu-popup", menu);
  menu->close();
  // A short run of the event loop lets the closed menu finish before the next right click asks for
  // a new one.
  QTest::qWait(20);

  // Through the menu and the shared reason dialog: the list, the notice, the next menu.
  addThroughMenu(row, "Add to Watchlist", "quick");
  // Adding is asynchronous: the dialog's button starts a write, and the list, the notice and the
  // next menu are right once it has finished.
  ASSERT_TRUE(waitUntil([&] { return screen()->lists().watchlist().size() == 1; }));
  EXPECT_TRUE(notices::all(screen()).contains("Added " + rig + " to watchlist"));
  // Reads the preferences and not the screen's own copy, which shows that the entry was saved.
  EXPECT_EQ(rig_lists::read(store(), rig_lists::kWatchlist).front().rigIdText(), rig);
  menu = rightClick(row);
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menuTexts(menu), QStringList({"Remove from Watchlist", "Add to Blacklist", "Server bids", "Server PL (OC)"}));
  choose(menu, "Remove from Watchlist");
  ASSERT_TRUE(waitUntil([&] { return screen()->lists().watchlist().empty(); }));

  // The GPU table of a real row: a column per GPU and six parameter rows.
  const json::object server = snapshot().at(rig.toStdString()).as_object();
  const auto& gpus = server.at("gpus").as_array();
  FlashbidDetailDialog* gpu = openDetail(row, "Server PL (OC)");
  ASSERT_NE(gpu, nullptr);
  EXPECT_EQ(gpu->windowTitle(), "GPU Parameters for Server ID: " + rig);
  // Seven rows are the heading plus six parameters.
  ASSERT_EQ(gpu->table().size(), 7u);
  // The extra column holds the parameter names, so a server with 4 GPUs has 5 columns and its
  // first GPU is in column 1.
  EXPECT_EQ(gpu->table()[0].size(), int(gpus.size()) + 1);
  EXPECT_EQ(gpu->cellText(0, 1), "GPU 1");
  EXPECT_EQ(gpu->cellText(1, 0), "Model");
  EXPECT_EQ(gpu->cellText(1, 1).toStdString(), std::string(gpus.at(0).at("model").as_string()));
  EXPECT_EQ(gpu->cellText(2, 0), "Power Limit (W)");
  const auto& pl = gpus.at(0).at("pl").as_array();
  // This rig is simply the first shown, not one from freeRig(), so its range may be empty. The
  // dialog then prints "[]", and otherwise a form such as "[100, 300]".
  EXPECT_EQ(gpu->cellText(2, 1), pl.empty() ? QString("[]") : QStringLiteral("[%1, %2]").arg(pl.at(0).as_int64()).arg(pl.at(1).as_int64()));
  app.screenshot("flashbid-gpu-dialog", gpu);
  QTest::mouseClick(gpu->closeButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return screen()->detailDialog() == nullptr; }));
}

TEST_F(FlashbidScreenTest, ServerBidsShowsTheBidOrNoBidsYet) {
  startAndOpen();
  const QString rig = freeRig();
  ASSERT_FALSE(rig.isEmpty());
  // Well above the minimum so that the bid is taken: a minimum of 0.2 gives 0.2 * 3 + 0.5 = 1.1.
  const double price = minBid(rig) * 3 + 0.5;
  ASSERT_EQ(bid(rig, price).at("created_orders").as_array().size(), 1u);
  pressUpdate();
  ASSERT_TRUE(waitIdle());
  // The marketplace gives the bid its id, so the expected values are read back from it and not
  // taken from what was sent.
  const json::object bidSent = snapshot().at(rig.toStdString()).at("bids").as_array().at(0).as_object();

  // The row is looked up after the refresh, as its place may have changed since the rig was
  // chosen.
  FlashbidDetailDialog* dialog = openDetail(shownRowOf(rig), "Server bids");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->windowTitle(), "Bids for Server ID: " + rig);
  ASSERT_EQ(dialog->table().size(), 2u);
  EXPECT_EQ(dialog->table()[0], QStringList({"ID", "Owner", "Active", "Price", "PL"}));
  EXPECT_EQ(dialog->cellText(1, 0), QString::number(bidSent.at("id").as_int64()));
  EXPECT_EQ(dialog->cellText(1, 1), QString::number(account.userId));
  EXPECT_EQ(dialog->cellText(1, 2), "true");
  EXPECT_EQ(dialog->cellText(1, 4), QString::number(bidSent.at("pl").as_int64()));
  app.screenshot("flashbid-bids-dialog", dialog);
  QTest::mouseClick(dialog->closeButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return screen()->detailDialog() == nullptr; }));

  // A row without active bids.
  int bare = -1;
  // The loop condition on `bare` stops at the first row whose bids text is an empty pair of
  // brackets.
  for (int r = 0; r < grid()->shownRowCount() && bare < 0; ++r)
    if (grid()->shownRow(r).value("bids").textForm() == "()") bare = r;
  ASSERT_GE(bare, 0);
  dialog = openDetail(bare, "Server bids");
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->table().empty());
  EXPECT_EQ(dialog->message(), "No bids yet");
}

TEST_F(FlashbidScreenTest, ClicksPickRowsInOrderAndShiftPicksARange) {
  startAndOpen();
  clickRow(3);
  // Ctrl changes nothing here: a plain click adds to the selection just as this one does. The rows
  // are clicked as 3, 1, 5 so that the order of picking differs from the order in the grid.
  clickRow(1, Qt::ControlModifier);
  clickRow(5);
  std::vector<GridRow> picked = screen()->selectedRows();
  ASSERT_EQ(picked.size(), 3u);
  EXPECT_EQ(picked[0].value("rig_id").textForm(), rigAt(3));
  EXPECT_EQ(picked[1].value("rig_id").textForm(), rigAt(1));
  EXPECT_EQ(picked[2].value("rig_id").textForm(), rigAt(5));
  clickRow(1);  // a second click takes it out
  picked = screen()->selectedRows();
  ASSERT_EQ(picked.size(), 2u);
  EXPECT_EQ(picked[1].value("rig_id").textForm(), rigAt(5));

  // The current cell is the start of the range, so Shift on row 6 picks rows 2 to 6, five in all.
  // They replace the earlier picks: rows 3 and 5 were already chosen, yet the result runs in grid
  // order without repeats.
  grid()->setCurrentCell(2, "rig_id");
  clickRow(6, Qt::ShiftModifier);
  picked = screen()->selectedRows();
  ASSERT_EQ(picked.size(), 5u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(picked[std::size_t(i)].value("rig_id").textForm(), rigAt(2 + i));
}

TEST_F(FlashbidScreenTest, SaveFiltersAndSortStoresTheViewTheNextVisitRestores) {
  startAndOpen();
  grid()->sortDescending("min_bid");
  QTest::mouseClick(screen()->saveButton(), Qt::LeftButton);
  // Saving ends after the click returns. Leaving the tab before the key exists could restore a
  // view that was not yet stored.
  ASSERT_TRUE(waitUntil([&] { return store().contains("flashbid_filters"); }));
  home()->tabBar()->setCurrentIndex(0);
  // Deletes the old page now instead of at some later turn of the event loop. The next openTab()
  // then meets a newly built page, whose sorting can only come from the store.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  openTab();
  ASSERT_GT(grid()->shownRowCount(), 2);
  // Starts above any price, so the first number passes. From there each may be at most the one
  // before it, which is what a descending sort means.
  double previous = 1e300;
  for (int r = 0; r < grid()->shownRowCount(); ++r) {
    const auto v = grid()->shownRow(r).value("min_bid").asNumber();
    // Rows without a number in this column are skipped and do not break the chain.
    if (!v) continue;
    EXPECT_LE(*v, previous);
    previous = *v;
  }
}

// Faults of the marketplace: the rows stay (or the grid stays empty), the log says why.
TEST_F(FlashbidScreenTest, AFailedRefreshKeepsTheRowsAndWritesWhy) {
  startAndOpen();
  const std::size_t rows = grid()->totalRowCount();
  ASSERT_GT(rows, 0u);
  struct Case {
    const char* name;
    sim::FaultRule rule;
    const char* logged;
    const char* cause = "";
  };
  // Each optional left unset keeps that part of the marketplace's real answer, so a rule may
  // replace the status, the body, both or neither.
  const auto rule = [](std::string path, std::optional<int> status, std::optional<std::string> body) {
    sim::FaultRule r;
    r.path = std::move(path);
    r.status = status;
    r.body = std::move(body);
    return r;
  };
  // A snapshot of one server open for bidding, with `extra` for its "bids" and "cuda".
  const auto keptServer = [](const std::string& extra) {
    // The server is complete and open for bidding apart from what `extra` supplies. A case
    // therefore fails for the field it names: passing just "cuda" leaves "bids" missing.
    return R"({"1":{"online":true,"on_demand_rented":false,"working_properly":true,"max_rental_length":24,)" +
           (extra.empty() ? std::string() : extra + ",") +
           R"("cpu":"c","cores":4,"threads":8,"ram":16,"gpus":[{"pl":[1,2],"mem_lock":[],"core_lock":[],"mem_offset":[],)"
           R"("core_offset":[],"model":"m"}],"cc":"DE","host":3,"reliability":0.9,"min_bid":1,"energy_price":0.1}})";
  };
  sim::FaultRule cut = rule("/v1/flashbid/snapshot/*", std::nullopt, std::nullopt);
  // The real snapshot is sent but ends after 2000 bytes, which leaves the JSON unfinished.
  cut.dropAfterBytes = 2000;
  const std::vector<Case> cases = {
      {"refused key", rule("/v1/get_flashbid", 401, R"({"status":"error","message":"bad key"})"),
       "Error fetching orders: Exception: Failed to fetchSnapshotUrl: "},
      {"no snapshot address", rule("/v1/get_flashbid", 200, R"({"status":"ok"})"),
       "Error fetching orders: Exception: Failed to fetchSnapshotUrl: "},
      {"snapshot not an object", rule("/v1/flashbid/snapshot/*", 200, "[1,2]"),
       "Error fetching orders: Exception: Failed to fetchSnapshot: "},
      {"snapshot cut off", cut, "Error fetching orders: Exception: Failed to fetchSnapshot: "},
      {"snapshot at a dead port", rule("/v1/get_flashbid", 200, R"({"status":"ok","v1_snapshot_url":"http://127.0.0.1:1/s.json"})"),
       "Error fetching orders: Exception: Failed to fetchSnapshot: "},
      {"cuda not a number", rule("/v1/flashbid/snapshot/*", 200, keptServer(R"("bids":[],"cuda":"abc")")),
       "Error fetching orders: Exception: Failed to fetchSnapshot: ", "server \"1\": \"cuda\" is not a number"},
      {"bids missing", rule("/v1/flashbid/snapshot/*", 200, keptServer(R"("cuda":"12.2")")),
       "Error fetching orders: Exception: Failed to fetchSnapshot: ", "server \"1\": \"bids\" is missing"},
  };
  for (const Case& c : cases) {
    // Several cases expect the same message, so only lines written after this point may count.
    // Otherwise an earlier case's line would satisfy a later one.
    const int before = test_support::log_capture::lines().size();
    market.market().faults().add(c.rule);
    pressUpdate();
    ASSERT_TRUE(waitUntil([&] {
      const QStringList lines = test_support::log_capture::lines();
      // The line can be written before the grid leaves its loading state, so the wait ends when
      // both have happened and the row count below is final.
      for (int i = before; i < lines.size(); ++i)
        if (lines[i].startsWith(QLatin1String(c.logged)) && lines[i].contains(QLatin1String(c.cause))) return !grid()->isLoading();
      return false;
    }, 15000)) << c.name << "\n" << test_support::log_capture::lines().mid(before).join("\n").toStdString();
    // The failed answer changes nothing, so each case starts from the same rows as the first.
    EXPECT_EQ(grid()->totalRowCount(), rows) << c.name;
    // Removes a rule the request may not have used up, so that it cannot spill into the next case.
    market.market().faults().clear();
  }
  const QString everything = test_support::log_capture::lines().join("\n");
  // Covers the log since SetUp(), including the failure messages above, which could carry parts of
  // a request.
  EXPECT_FALSE(everything.contains(QString::fromStdString(account.apiKey))) << "the key is never logged";
}

TEST_F(FlashbidScreenTest, AFailedFirstFillLeavesTheGridEmptyAndUpdateFillsIt) {
  app.start();
  sim::FaultRule refused;
  refused.path = "/v1/get_flashbid";
  refused.status = 500;
  market.market().faults().add(refused);
  // Passes although the load fails, because openTab() waits for the first load to end and not for
  // rows.
  openTab();
  EXPECT_EQ(grid()->totalRowCount(), 0u);
  EXPECT_FALSE(grid()->isLoading());
  // The rule is not cleared before this press. The test counts on a rule serving one request, so
  // that the second one gets the real answer.
  pressUpdate();
  ASSERT_TRUE(waitUntil([&] { return grid()->totalRowCount() > 0 && !grid()->isLoading(); }, 15000));
}

TEST_F(FlashbidScreenTest, LeavingTheTabDuringASlowSnapshotIsSafe) {
  startAndOpen();
  sim::FaultRule slow;
  slow.path = "/v1/flashbid/snapshot/*";
  slow.delayMs = 800;
  market.market().faults().add(slow);
  pressUpdate();
  // Gives the request time to leave, so that the page is destroyed with a reply outstanding and
  // not before anything was asked.
  QTest::qWait(100);
  home()->tabBar()->setCurrentIndex(0);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // With the 100 ms above, at least 1300 ms have passed since the press. That is beyond the 800 ms
  // delay, so the late reply arrives during this wait.
  QTest::qWait(1200);  // the reply comes for a page that is gone
  openTab();
  EXPECT_GT(grid()->totalRowCount(), 0u);
}

// --- Bidding on several servers at once ---

class FlashbidBatchTest : public FlashbidScreenTest {
 protected:
  // The same repository the running program uses, so its workers are visible to the screen at
  // once. It can be asked for after start(), when the services are registered.
  WorkersRepository& workers() { return ServiceRegistry::instance().get<WorkersRepository>(); }
  // Ids count up from 5001, so three workers are 5001, 5002 and 5003. The tests name them by these
  // ids when they check which worker went to which server.
  void storeWorkers(int count) {
    QList<WorkerCredentials> list;
    for (int i = 0; i < count; ++i) {
      WorkerCredentials w;
      w.id = QString::number(5001 + i);
      w.name = QStringLiteral("worker-%1").arg(i + 1);
      w.password = QStringLiteral("rig-pass-%1").arg(i + 1);
      list << w;
    }
    await(workers().appendCredentials(list));
  }
  // Picks the rigs' rows with clicks, in this order.
  void pick(const std::vector<QString>& rigs) {
    for (const QString& rig : rigs) {
      const int row = shownRowOf(rig);
      ASSERT_GE(row, 0) << rig.toStdString();
      // The rig is looked up and made the current row just before its click, one rig at a time,
      // since clickRow() needs the row on screen.
      grid()->setCurrentCell(row, "rig_id");
      clickRow(row);
    }
    // A click on a picked row takes it out again, so a rig given twice, or one already selected,
    // shows up here as a wrong count.
    ASSERT_EQ(screen()->selectedRows().size(), rigs.size());
  }
  // The dialog may take a while or not come at all, for example with too few workers. Callers
  // assert on the pointer, which is then null.
  OrderDialog* openOrderDialog() {
    QTest::mouseClick(screen()->orderButton(), Qt::LeftButton);
    waitUntil([&] { return screen()->orderDialog() && screen()->orderDialog()->isVisible(); }, 15000);
    return screen()->orderDialog();
  }
  bool noticeShown(const QString& text) {
    // Matches a whole notice, not a part of one. Where the end of the text varies, the tests loop
    // over the notices with startsWith() instead.
    return waitUntil([&] { return notices::all(screen()).contains(text); }, 15000);
  }
  int gpusOf(const QString& rig) { return int(snapshot().at(rig.toStdString()).at("gpus").as_array().size()); }
  // The rigs the marketplace rents to the demo user now.
  std::set<QString> rentedAtTheMarketplace() {
    // Asks for the orders with the web token, so the answer comes from the marketplace's books and
    // not from what the program believes.
    std::set<QString> rigs;
    const auto reply = market.web("/webapi/marketplace/orders", token);
    EXPECT_TRUE(reply.json.is_object()) << reply.body;
    // An unexpected reply yields an empty set and the failed check above, instead of an exception
    // from at() below.
    if (!reply.json.is_object() || !reply.object().contains("orders")) return rigs;
    for (const auto& o : reply.at("orders").as_array())
      if (const auto* si = o.as_object().if_contains("si"); si && si->is_int64()) rigs.insert(QString::number(si->as_int64()));
    return rigs;
  }
  QString boundServerOf(const QString& workerId) {
    for (const auto& w : workers().getSavedCredentials())
      if (w.id == workerId) return w.rentedServer;
    // Differs from the empty string, which means a free worker. A worker that is not saved at all
    // therefore cannot pass as a free one.
    return QStringLiteral("?");
  }
};

TEST_F(FlashbidBatchTest, TooFewFreeWorkersSayCreateMoreWorkers) {
  startAndOpen();
  storeWorkers(1);
  const QString a = freeRig(), b = freeRig({a});
  // Two servers for one worker: each server needs its own, so the request is refused before any
  // dialog opens.
  pick({a, b});
  QTest::mouseClick(screen()->orderButton(), Qt::LeftButton);
  EXPECT_TRUE(noticeShown("Create more workers"));
  EXPECT_EQ(screen()->orderDialog(), nullptr);
}

TEST_F(FlashbidBatchTest, BidsOnThePickedServersAndBindsEachToItsWorker) {
  startAndOpen();
  storeWorkers(3);
  const QString first = freeRig(), second = freeRig({first});
  ASSERT_FALSE(second.isEmpty());
  // Picked in the reverse of the order they were found in. The bindings checked at the end can
  // then be traced to the order of the clicks.
  pick({second, first});
  const int gpus = gpusOf(first) + gpusOf(second);
  OrderDialog* dialog = openOrderDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->windowTitle(), "Order creation");
  EXPECT_EQ(dialog->findChild<QLabel*>("serversCount")->text(), "Servers count: 2");
  EXPECT_EQ(dialog->findChild<QLabel*>("gpuCount")->text(), QStringLiteral("Gpu count: %1").arg(gpus));
  EXPECT_EQ(dialog->totalLabel()->text(), "Total price: 0.00");

  // The price is checked, and the total follows it as it is typed.
  QTest::keyClicks(dialog->priceField(), "0");
  // One press reports both mistakes: a price of 0 and the power limit left blank. The dialog stays
  // open, so the fields can be corrected in place.
  QTest::mouseClick(dialog->createButton(), Qt::LeftButton);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(dialog->priceMessage()->text(), "Incorrect price");
  EXPECT_EQ(dialog->ocParameters()->fields()[0]->messageLabel()->text(), "Required field");
  dialog->priceField()->clear();
  // Far above any minimum, so the marketplace takes both bids.
  QTest::keyClicks(dialog->priceField(), "90.5");
  // The price is per GPU and the total covers all picked servers: 90.5 with 4 GPUs gives "362.00".
  EXPECT_EQ(dialog->totalLabel()->text(), "Total price: " + QString::number(90.5 * gpus, 'f', 2));
  // The power limit within every model's range the demo knows.
  QTest::keyClicks(dialog->ocParameters()->fields()[0]->edit(), "150");
  app.screenshot("flashbid-batch-dialog", dialog);
  QTest::mouseClick(dialog->createButton(), Qt::LeftButton);

  ASSERT_TRUE(noticeShown("Order created successfully!")) << notices::all(screen()).join(" | ").toStdString();
  const auto rented = rentedAtTheMarketplace();
  // The notice alone would show just what the program thinks, so the marketplace is asked as well.
  EXPECT_TRUE(rented.count(first) && rented.count(second));
  // The first picked server got the first free worker.
  EXPECT_EQ(boundServerOf("5001"), second);
  EXPECT_EQ(boundServerOf("5002"), first);
  EXPECT_EQ(boundServerOf("5003"), "");
  EXPECT_EQ(screen()->selectedRows().size(), 2u) << "the selection stays";
}

TEST_F(FlashbidBatchTest, RefusedServersAreToldAndLeftUnbound) {
  startAndOpen();
  storeWorkers(2);
  const QString good = freeRig();
  // One of the user's own servers: the marketplace does not rent it to its owner.
  QString own;
  // Runs through the whole list without stopping, so the last fitting server is used. It needs
  // GPUs, as a bid sets a power limit for them.
  const json::object shot = snapshot();
  for (const std::string& id : openForBidding(shot))
    if (shot.at(id).at("host").as_int64() == account.userId && !shot.at(id).at("gpus").as_array().empty()) own = QString::fromStdString(id);
  if (own.isEmpty()) GTEST_SKIP() << "the demo has no own server open for bidding";
  // The server to be refused goes first and so is given worker 5001. This shows that its refusal
  // frees 5001 without shifting the other server from 5002.
  pick({own, good});
  OrderDialog* dialog = openOrderDialog();
  ASSERT_NE(dialog, nullptr);
  QTest::keyClicks(dialog->priceField(), "90");
  QTest::keyClicks(dialog->ocParameters()->fields()[0]->edit(), "150");
  QTest::mouseClick(dialog->createButton(), Qt::LeftButton);
  // One server taken is enough for the success notice, and the refused one is named in a notice of
  // its own.
  ASSERT_TRUE(noticeShown("Order created successfully!"));
  EXPECT_EQ(notices::all(screen()).value(0), "Failed to rent: " + own);
  EXPECT_EQ(boundServerOf("5001"), "") << "the refused server's worker stays free";
  EXPECT_EQ(boundServerOf("5002"), good);
}

TEST_F(FlashbidBatchTest, WhatEachAnswerBindsAndFrees) {
  startAndOpen();
  storeWorkers(1);
  const QString rig = freeRig();
  struct Case {
    const char* name;
    std::optional<int> status;
    const char* body;
    const char* notice;
    QString bound;  // the worker's server afterwards
  };
  // A refusal and an error status surely rented nothing. An answer lost, or unreadable, after the
  // batch went out is told by the orders: here the fault answered instead of the marketplace,
  // which rented nothing, but for the reply cut off, which the marketplace sent after renting.
  const Case cases[] = {
      {"refused", 200, R"({"status":"error","failed_to_oc_servers":[],"failed_to_rent_servers":[],"too_low_bids_servers":[],"code":3})",
       "Order creation failed", ""},
      {"server error", 500, R"({"error":"down"})", "Error creating order: Exception: Failed to create order: ", ""},
      {"no code", 200, R"({"status":"ok","failed_to_oc_servers":[],"failed_to_rent_servers":[],"too_low_bids_servers":[]})",
       "The marketplace did not take the bids.", ""},
      {"dropped connection", std::nullopt, nullptr, "The marketplace did not take the bids.", ""},
      {"reply cut off", 200, "", "The marketplace took the bids on 1 of 1 servers: ", rig},
  };
  // Picked once for the whole table, as the selection outlives a batch. Picking again in the loop
  // would take the row out.
  pick({rig});
  // The order of the cases matters. There is one worker, so each case must free it or the next
  // could not open the dialog. The one that really rents, and keeps the worker bound, therefore
  // comes last.
  for (const Case& c : cases) {
    sim::FaultRule rule;
    rule.path = "/v1/create_flashbid_orders";
    rule.status = c.status;
    // The null check comes first because the dropped connection has no body at all.
    if (c.body && *c.body) rule.body = c.body;
    // An empty body here: the marketplace's own answer, cut off after a few bytes.
    if (c.body && !*c.body) {
      // Without a status the marketplace acts on the request and answers itself, and the reply
      // breaks off after 20 bytes. The bid is therefore real though its answer is unreadable.
      rule.status.reset();
      rule.dropAfterBytes = 20;
    }
    // Looks at the case's status and not the rule's. The cut-off case has just had its rule's
    // status reset, and dropping it here would keep the marketplace from renting.
    if (!c.status) rule.drop = true;
    market.market().faults().add(rule);
    OrderDialog* dialog = openOrderDialog();
    ASSERT_NE(dialog, nullptr) << c.name;
    QTest::keyClicks(dialog->priceField(), "90");
    QTest::keyClicks(dialog->ocParameters()->fields()[0]->edit(), "150");
    QTest::mouseClick(dialog->createButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] {
      for (const QString& n : notices::all(screen()))
        if (n.startsWith(QLatin1String(c.notice))) return true;
      return false;
    }, 15000)) << c.name << ": " << notices::all(screen()).join(" | ").toStdString();
    // The button is off while a batch is on its way, so its return marks the end of the work on
    // the orders. Before that the worker may still be reserved, and the check below would read too
    // early.
    ASSERT_TRUE(waitUntil([&] { return screen()->orderButton()->isEnabled(); }, 15000)) << c.name;
    EXPECT_EQ(boundServerOf("5001"), c.bound) << c.name;
    market.market().faults().clear();
    // A press while the last dialog is still closing opens nothing: wait it out, however slow.
    ASSERT_TRUE(waitUntil([&] { return screen()->orderDialog() == nullptr; }, 15000)) << c.name;
  }
  std::size_t batches = 0;
  // Adds 1 for each request to this path. With five cases the sum must be 5: a repeat after a lost
  // answer could rent twice.
  for (const auto& seen : market.market().requests().entries()) batches += seen.path == "/v1/create_flashbid_orders";
  EXPECT_EQ(batches, std::size(cases)) << "a batch went out more than once";
}

TEST_F(FlashbidBatchTest, ABatchGoesOnWhenTheTabIsLeftAndCreateOrderWaitsForIt) {
  startAndOpen();
  storeWorkers(2);
  const QString rig = freeRig();
  pick({rig});
  sim::FaultRule slow;
  slow.path = "/v1/create_flashbid_orders";
  // Long enough to see the button disabled, read the reservation and leave the tab before the
  // answer comes.
  slow.delayMs = 1200;
  market.market().faults().add(slow);
  OrderDialog* dialog = openOrderDialog();
  ASSERT_NE(dialog, nullptr);
  QTest::keyClicks(dialog->priceField(), "90");
  QTest::keyClicks(dialog->ocParameters()->fields()[0]->edit(), "150");
  QTest::mouseClick(dialog->createButton(), Qt::LeftButton);
  // While it is on its way, its workers are reserved and no second batch can take them.
  ASSERT_TRUE(waitUntil([&] { return !screen()->orderButton()->isEnabled(); }, 5000));
  EXPECT_EQ(boundServerOf("5001"), rig) << "reserved as it went out";
  // Kept now because screen() gives null once the tab is left. The notice has to appear on the
  // window, which outlives the page.
  QWidget* window = app.window();
  home()->tabBar()->setCurrentIndex(0);
  // Destroys the page at once, so what follows shows that the batch does not depend on it.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_TRUE(waitUntil([&] { return notices::all(window).contains("Order created successfully!"); }, 15000))
      << notices::all(window).join(" | ").toStdString();
  EXPECT_EQ(boundServerOf("5001"), rig);
  EXPECT_EQ(boundServerOf("5002"), "");
  EXPECT_TRUE(rentedAtTheMarketplace().count(rig));
  openTab();
  // This is a new page, and its button must show that the earlier batch has ended and no longer
  // holds it back.
  EXPECT_TRUE(screen()->orderButton()->isEnabled());
}

TEST_F(FlashbidBatchTest, ALostAnswerIsToldFromTheOrders) {
  startAndOpen();
  storeWorkers(1);
  const QString rig = freeRig();
  pick({rig});
  sim::FaultRule lost;
  lost.path = "/v1/create_flashbid_orders";
  // The marketplace carries out the order and then drops the connection. A plain `drop` would look
  // the same to the program but rent nothing, so the outcome can be learnt from the orders alone.
  lost.dropAfterActing = true;
  market.market().faults().add(lost);
  OrderDialog* dialog = openOrderDialog();
  ASSERT_NE(dialog, nullptr);
  QTest::keyClicks(dialog->priceField(), "90");
  QTest::keyClicks(dialog->ocParameters()->fields()[0]->edit(), "150");
  QTest::mouseClick(dialog->createButton(), Qt::LeftButton);
  ASSERT_TRUE(noticeShown("The marketplace took the bids on 1 of 1 servers: " + rig + "."))
      << notices::all(screen()).join(" | ").toStdString();
  EXPECT_EQ(boundServerOf("5001"), rig);
  std::size_t batches = 0;
  for (const auto& seen : market.market().requests().entries()) batches += seen.path == "/v1/create_flashbid_orders";
  // One request in total: the program asked for the orders and did not send the batch again.
  EXPECT_EQ(batches, 1u);
}

TEST_F(FlashbidBatchTest, ADamagedWorkerListIsToldNotThrown) {
  startAndOpen();
  // Written straight into the preferences, past the repository that storeWorkers() uses. The entry
  // is valid JSON with an empty id, so it is the content that is refused and not the syntax.
  await(ServiceRegistry::instance().get<PreferencesStore>().setString("workers_credentials", R"([{"id":"","name":"x"}])"));
  pick({freeRig()});
  QTest::mouseClick(screen()->orderButton(), Qt::LeftButton);
  EXPECT_TRUE(waitUntil([&] {
    for (const QString& n : notices::all(screen()))
      if (n.startsWith("The saved workers cannot be read: ")) return true;
    return false;
  })) << notices::all(screen()).join(" | ").toStdString();
  // The reading fails before a dialog is made, and the person is left with the notice.
  EXPECT_EQ(screen()->orderDialog(), nullptr);
}

}  // namespace
