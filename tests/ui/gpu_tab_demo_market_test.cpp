// The GPU tab, the watch and black lists and the header, driven through the real program
// against the demo marketplace started in-process.

#include "app/blocs/theme_bloc.h"
#include "app/service_registry.h"
#include "infrastructure/repositories/rent_repository.h"
#include "infrastructure/storage/preferences_store.h"
#include "infrastructure/services/rig_lists.h"
#include "infrastructure/services/settings_service.h"
#include "foundation/text_forms.h"
#include "presentation/components/price_balance.h"
#include "presentation/elements/notices.h"
#include "presentation/grid/data_grid.h"
#include "presentation/grid/grid_table_model.h"
#include "presentation/grid/grid_table_view.h"
#include "presentation/screens/home_screen.h"
#include "presentation/components/form_choice_field.h"
#include "presentation/components/form_fields.h"
#include "presentation/components/form_text_field.h"
#include "presentation/screens/gpu_tab/add_order_dialog.h"
#include "presentation/screens/gpu_tab/main_tab.h"
#include "presentation/screens/gpu_tab/orders_screen.h"
#include "presentation/screens/gpu_tab/reason_dialog.h"
#include "presentation/screens/gpu_tab/servers_screen.h"
#include "presentation/screens/gpu_tab/tab_divider.h"
#include "presentation/screens/watchlist_screen.h"
#include "support/app_harness.h"
#include "support/demo_market_harness.h"
#include "support/log_capture.h"
#include "support/qt_wait.h"
#include "support/stored_credentials.h"

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <mutex>

using test_support::await;
using test_support::waitUntil;

namespace {

// Passed to the marketplace settings as its server count and compared with the grid's row counts
// below, so both sides follow one value.
constexpr std::size_t kServers = 60;


// Builds a rule for the servers endpoint alone. Passing std::nullopt for both status and body
// leaves the normal reply in place, so a delay can be tested by itself. The `remaining` count
// keeps its default here, and tests that wait for an empty fault list rely on the rule being used
// up by one request.
sim::FaultRule serversFault(std::optional<int> status, std::optional<std::string> body, int delayMs = 0) {
  sim::FaultRule rule;
  rule.path = "/webapi/marketplace/servers";
  rule.status = status;
  rule.body = std::move(body);
  rule.delayMs = delayMs;
  return rule;
}

class GpuTabTest : public ::testing::Test {
 protected:
  // Must be declared before `app`, whose initializer calls market.url(). Members are destroyed in
  // reverse order, so the program also goes before the marketplace it talks to.
  demo_market_test::Harness market{demo_market_test::testSettings(kServers)};
  AppHarness app{QString::fromStdString(market.url())};

  // Signs in at the marketplace and writes the token into the program's own store before any test
  // calls app.start(), so the program finds a credential for this marketplace's address. The store
  // opened here is local and is released when SetUp returns.
  void SetUp() override {
    test_support::log_capture::start();
    const std::string token = market.signIn();
    auto store = app.config().open();
    await(test_support::storeCredential(*store, "auth_token", QString::fromStdString(token), app.marketUrl()));
  }
  // The program stops first, so log capture is still in place while it shuts down.
  void TearDown() override {
    app.stop();
    test_support::log_capture::stop();
  }

  // Null while some screen other than HomeScreen is current. The accessors below pass that null on
  // instead of dereferencing it.
  HomeScreen* home() const { return qobject_cast<HomeScreen*>(app.currentScreen()); }
  // Looks the page up anew on each call and gives null when another tab is showing. Leaving the
  // GPU tab destroys its page, so pointers taken from tab(), servers() or grid() must not be kept
  // across selectTab().
  MainTab* tab() const { return home() ? qobject_cast<MainTab*>(home()->currentPage()) : nullptr; }
  ServersScreen* servers() const { return tab() ? tab()->serversScreen() : nullptr; }
  DataGrid* grid() const { return servers() ? servers()->grid() : nullptr; }
  // Dereferences the running program's store, so it is for use after app.start(). Code that needs
  // the preferences earlier opens them through app.config() instead.
  PreferencesStore& store() { return *app.runtime().store; }

  // Starts the program and waits for the first load of the servers grid.
  void startAndLoad() {
    app.start();
    // An ASSERT returns from this helper only, and it needs a void function to do so. The calling
    // test carries on after a failure here.
    ASSERT_NE(tab(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return servers()->firstLoadDone(); }, 15000));
  }
  // Index 0 is the GPU tab, 4 the watchlist and 5 the blacklist; 6 is used simply as a place away
  // from them.
  void selectTab(int index) {
    home()->tabBar()->setCurrentIndex(index);
    // Carries out pending deleteLater() calls at once, so the page just left is gone when this
    // returns. The slow-reply test checks exactly that with a QPointer.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTest::qWait(20);  // the new page's grid reports its state handle
  }
  void pressUpdateAll() { QTest::mouseClick(tab()->updateButton(), Qt::LeftButton); }
  bool waitIdle() {
    // The empty fault list shows that the request met its rule, and the loading flag shows that
    // the reply was dealt with. Checking the flag alone could succeed before a request had gone
    // out. A rule that does not run out would keep this waiting until the timeout.
    return waitUntil([&] { return market.market().faults().list().empty() && !grid()->isLoading(); }, 15000);
  }

  QColor shownRowColour(int shownRow) const {
    // When the model has no colour for the row, value<QColor>() yields a default QColor, which is
    // invalid. Tests therefore use isValid() to tell an untinted row from a tinted one.
    return grid()->model()->data(grid()->model()->index(shownRow, 0), GridTableModel::RowColourRole).value<QColor>();
  }
  // Reads the row's value rather than cellText(), because the cell puts commas into ids of 1000
  // and above.
  QString shownRigId(int shownRow) const { return grid()->shownRow(shownRow).value("rig_id").textForm(); }

  // Right-clicks the shown row at `x` (from the right edge when negative) of the middle view.
  QMenu* rightClick(int shownRow, int x = 20) {
    auto* view = grid()->view(GridFrozen::None);
    const QRect rowRect = view->visualRect(grid()->model()->index(shownRow, 0));
    // A negative `x` counts back from the right edge: -3 in a viewport 900 wide becomes 897. The
    // row rectangle supplies just the vertical position.
    const int px = x >= 0 ? x : view->viewport()->width() + x;
    QTest::mouseClick(view->viewport(), Qt::RightButton, {}, QPoint(px, rowRect.center().y()));
    // The outcome of the wait is not asserted here; callers check the returned pointer before they
    // use the menu.
    waitUntil([&] { return servers()->contextMenu() && servers()->contextMenu()->isVisible(); });
    return servers()->contextMenu();
  }
  QStringList menuTexts(QMenu* menu) const {
    QStringList texts;
    for (auto* action : menu->actions()) texts << action->text();
    return texts;
  }
  // Clicks the middle of the matching item, as a user would, instead of triggering the action. A
  // text that matches no item clicks nothing, and the caller's following wait then times out.
  void choose(QMenu* menu, const QString& text) {
    for (auto* action : menu->actions())
      if (action->text() == text) QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
  }
  ReasonDialog* reasonDialog() const {
    // Hidden dialogs are passed over, so a dialog that has closed but still awaits deletion counts
    // as gone.
    for (auto* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<ReasonDialog*>(w); d && d->isVisible()) return d;
    return nullptr;
  }
  // Menu item, then the reason dialog: type `reason` and press Add.
  void addThroughMenu(int shownRow, const QString& item, const QString& reason) {
    // Returns right after Add is pressed, without waiting for the entry to be stored. Callers wait
    // for the store, the list or the notice themselves.
    QMenu* menu = rightClick(shownRow);
    ASSERT_NE(menu, nullptr);
    choose(menu, item);
    ASSERT_TRUE(waitUntil([&] { return reasonDialog() != nullptr; }));
    QTest::keyClicks(reasonDialog()->reasonField(), reason);
    QTest::mouseClick(reasonDialog()->addButton(), Qt::LeftButton);
  }

  // The window with its open pop-ups and dialogs painted where they stand.
  void screenshotWithPopups(const QString& name) {
    const QString dir = qEnvironmentVariable("BRIMVALE_SCREENSHOT_DIR");
    // Without the environment variable this does nothing, so ordinary runs write no images.
    if (dir.isEmpty()) return;
    QWidget* window = app.window();
    // grab() renders the window and its children. Menus and dialogs are top-level widgets of their
    // own, so they have to be painted on top separately.
    QPixmap image = window->grab();
    QPainter painter(&image);
    for (auto* w : QApplication::topLevelWidgets()) {
      if (w == window || !w->isVisible() || !(qobject_cast<QMenu*>(w) || qobject_cast<QDialog*>(w))) continue;
      // Turns screen positions into positions in the image: a menu at (300, 220) over a window at
      // (100, 100) is drawn at (200, 120).
      painter.drawPixmap(w->geometry().topLeft() - window->geometry().topLeft(), w->grab());
    }
    // Painting has to end before the pixmap is saved, since the painter is still active on it
    // until then.
    painter.end();
    QDir().mkpath(dir);
    image.save(QDir(dir).filePath(name + QStringLiteral(".png")));
  }
};

TEST_F(GpuTabTest, FillsTheServersGridAndTheHeader) {
  startAndLoad();
  EXPECT_EQ(grid()->totalRowCount(), kServers);
  EXPECT_FALSE(grid()->isLoading());
  EXPECT_TRUE(grid()->columnFilterVisible());
  EXPECT_EQ(grid()->selectingMode(), GridSelectingMode::Row);

  // Every field of a server row has its column, except the two the order dialog reads.
  const auto columns = grid()->allColumns();
  ASSERT_EQ(columns.size(), 41u);
  QStringList fields;
  for (const auto& c : columns) fields << c.field;
  // Asks the program's own repository for the rows, so the column list is compared with the field
  // names of a real row and not with a copy kept in the test.
  const auto rows = await(ServiceRegistry::instance().get<RentRepository>().fetchRentServers());
  ASSERT_GT(rows.rowCount(), 0u);
  const GridRow first = rows.row(0);
  for (const auto& [field, value] : first.entries()) {
    // These two fields stay in the row data without a column. The renting test below reads
    // allowed_ormix from a shown row in the same way.
    if (field == "allowed_btc" || field == "allowed_ormix") EXPECT_FALSE(fields.contains(field));
    else EXPECT_TRUE(fields.contains(field)) << field.toStdString();
  }
  // removeDuplicates() returns how many entries it dropped, so zero means that no field has two
  // columns. It changes the list, which is why it comes after the lookups.
  EXPECT_EQ(fields.removeDuplicates(), 0);

  // Rig ids are grouped on screen but held as whole numbers.
  const auto id = grid()->shownRow(0).value("rig_id");
  EXPECT_TRUE(id.isInt());
  QString shown = grid()->cellText(0, "rig_id");
  // A comma is expected exactly from 1000 upwards: 950 stays "950", while 1234 becomes "1,234".
  EXPECT_EQ(shown.contains(','), id.toInt() >= 1000) << shown.toStdString();
  // remove() edits `shown` in place, so this has to follow the check for the comma.
  EXPECT_EQ(shown.remove(','), QString::number(id.toInt()));

  const auto& account = market.market().settings().plain;
  auto* balance = home()->findChild<BalanceText*>();
  auto* price = home()->findChild<PriceText*>();
  ASSERT_TRUE(balance && price);
  // A question mark stands for a value that has not arrived. Balance and prices come from
  // different endpoints, so both texts are awaited.
  ASSERT_TRUE(waitUntil([&] { return !balance->btcText().contains('?') && !price->btcText().contains('?'); }));
  // Balances are compared exactly, because they come straight from the marketplace settings,
  // whereas the prices below get a tolerance.
  EXPECT_EQ(balance->btcText(), "BTC wallet: " + text_forms::doubleToQString(account.btcBalance));
  EXPECT_EQ(balance->ormixText(), "ORMIX wallet: " + text_forms::doubleToQString(account.ormixBalance));
  // Prices move in the demo marketplace: the texts hold a number close to a fresh fetch.
  const Prices prices = await(ServiceRegistry::instance().get<RentRepository>().fetchPrices());
  // Strips the prefix, parses the rest and hands back the number. It uses EXPECT throughout
  // because a lambda that returns a value cannot contain an ASSERT.
  const auto shownNumber = [](const QString& text, const QString& prefix) {
    EXPECT_TRUE(text.startsWith(prefix)) << text.toStdString();
    bool ok = false;
    const double value = text.mid(prefix.size()).toDouble(&ok);
    EXPECT_TRUE(ok) << text.toStdString();
    // Formatting the parsed number again must give the same text, which catches a label that uses
    // some other number format even when its value is right.
    EXPECT_EQ(text_forms::doubleToQString(value), text.mid(prefix.size())) << "the program's number form";
    return value;
  };
  // The tolerance is five percent of the fresh price: at 60000 the label may show anything from
  // 57000 to 63000.
  EXPECT_NEAR(shownNumber(price->btcText(), "BTC price: "), prices.btcUsd, prices.btcUsd * 0.05);
  EXPECT_NEAR(shownNumber(price->ormixText(), "ORMIX price: "), prices.ormixUsd, prices.ormixUsd * 0.05);
  app.screenshot("gpu-tab-light");
}

TEST_F(GpuTabTest, HeaderKeepsItsQuestionMarksWhenTheFetchesFail) {
  for (const char* path : {"/webapi/balances", "/webapi/coins/usd/prices"}) {
    sim::FaultRule rule;
    rule.path = path;
    rule.status = 500;
    // Keeps the rule in force for repeated requests, so a second attempt cannot fill the header.
    rule.remaining = -1;
    market.market().faults().add(rule);
  }
  app.start();
  auto* balance = home()->findChild<BalanceText*>();
  auto* price = home()->findChild<PriceText*>();
  ASSERT_TRUE(waitUntil([&] { return servers()->firstLoadDone(); }, 15000));
  // The test is about something not happening, so it gives a late header update or notice time to
  // appear before looking.
  QTest::qWait(200);
  EXPECT_EQ(balance->btcText(), "BTC wallet: ?");
  // The placeholder spells the name "Ormix" while the loaded text spells it "ORMIX". Both are
  // compared letter by letter, so a change to either needs its test changed too.
  EXPECT_EQ(balance->ormixText(), "Ormix wallet: ?");
  EXPECT_EQ(price->btcText(), "BTC price: ?");
  EXPECT_EQ(price->ormixText(), "Ormix price: ?");
  EXPECT_EQ(grid()->totalRowCount(), 0u) << "the feed needs the prices too";
  EXPECT_FALSE(grid()->isLoading());
  EXPECT_TRUE(notices::current(app.window()).isEmpty());
  EXPECT_FALSE(store().contains("user_id"));
}

TEST_F(GpuTabTest, UpdateAllReloadsAndKeepsTheFilterConditions) {
  startAndLoad();
  const QString rigId = shownRigId(0);
  // Narrowing to one known rig lets the test tell after the reload that the condition still
  // applies to the new rows and not just that it is still listed.
  grid()->setColumnFilterText("rig_id", rigId);
  ASSERT_TRUE(waitUntil([&] { return grid()->shownRowCount() == 1; }));

  // The delay keeps the reload under way long enough for the loading flag to be seen right after
  // the click.
  market.market().faults().add(serversFault(std::nullopt, std::nullopt, 400));  // served normally, late
  pressUpdateAll();
  EXPECT_TRUE(grid()->isLoading());
  ASSERT_TRUE(waitIdle());
  EXPECT_EQ(grid()->totalRowCount(), kServers) << "rows replaced, not appended";
  EXPECT_EQ(grid()->shownRowCount(), 1);
  EXPECT_EQ(shownRigId(0), rigId);
  ASSERT_EQ(grid()->filters().size(), 1u);
}

TEST_F(GpuTabTest, FailedReloadsLogTheirLineAndKeepTheRows) {
  startAndLoad();
  // The filter is set before the first failure, so every case can check that the rows and the
  // condition both survive it.
  grid()->setColumnFilterText("rented", "false");
  ASSERT_TRUE(waitUntil([&] { return grid()->filters().size() == 1; }));
  // Taken once before the loop: no case may change it, and a change caused by one failure would
  // show in the cases after it too.
  const int shown = grid()->shownRowCount();

  const QString prefix = "Error fetching rent servers: Exception: Failed to fetch servers: ";
  struct Case {
    const char* name;
    sim::FaultRule fault;
    QString expected;  // the whole line, or its start when `exact` is false
    bool exact;
  };
  // Only the first case has a fixed whole line; the others compare the start, because the rest
  // depends on the particular error. The record without gpu_array expects a shorter start, without
  // the "Failed to fetch servers" part.
  const std::vector<Case> cases = {
      {"bad status", serversFault(200, R"({"status":"error"})"), prefix + "Exception: Rent request failed.", true},
      {"500", serversFault(500, R"({"error":"boom"})"), prefix, false},
      {"malformed JSON", serversFault(200, R"({"status":"ok","all_servers":[)"), prefix, false},
      {"record without gpu_array",
       serversFault(200, R"({"status":"ok","all_servers":[{"id":7,"owner":1,"specs":{},"price":{}}],"my_servers":[]})"),
       "Error fetching rent servers: Exception: ", false},
      {"dropped connection", [] {
         auto rule = serversFault(std::nullopt, std::nullopt);
         rule.drop = true;
         rule.remaining = -1;  // the client sends the request once more after a lost connection
         return rule;
       }(), prefix, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Captured lines pile up over the test, so the count before the click marks where this case's
    // own lines begin.
    const int before = test_support::log_capture::lines().size();
    market.market().faults().add(c.fault);
    pressUpdateAll();
    // Waits for the log line and the end of loading together, so the checks below do not depend on
    // which comes first.
    ASSERT_TRUE(waitUntil([&] { return test_support::log_capture::lines().size() > before && !grid()->isLoading(); }, 15000));
    QStringList fresh = test_support::log_capture::lines().mid(before).filter("Error fetching rent servers");
    // Exactly one line per failed reload, even for the dropped connection, where the client sends
    // its request twice.
    ASSERT_EQ(fresh.size(), 1) << test_support::log_capture::lines().mid(before).join('\n').toStdString();
    if (c.exact) EXPECT_EQ(fresh.front(), c.expected);
    else EXPECT_TRUE(fresh.front().startsWith(c.expected)) << fresh.front().toStdString();
    EXPECT_EQ(grid()->totalRowCount(), kServers) << "previous rows stay";
    EXPECT_EQ(grid()->shownRowCount(), shown);
    EXPECT_EQ(grid()->filters().size(), 1u);
    EXPECT_TRUE(notices::current(app.window()).isEmpty()) << "no notice for a reload";
    // The dropped-connection rule has no limited count, so rules are removed explicitly instead of
    // being left to run out.
    market.market().faults().clear();
  }
}

TEST_F(GpuTabTest, AFailedFirstLoadLeavesTheGridEmptyUntilUpdateAll) {
  // Has to be in place before the program starts in order to meet the first load. That load uses
  // it up, so Update All later gets the normal reply.
  market.market().faults().add(serversFault(200, R"({"status":"error"})"));
  startAndLoad();
  EXPECT_EQ(grid()->totalRowCount(), 0u);
  EXPECT_FALSE(grid()->isLoading());
  EXPECT_TRUE(notices::current(app.window()).isEmpty());
  pressUpdateAll();
  ASSERT_TRUE(waitUntil([&] { return grid()->totalRowCount() == kServers && !grid()->isLoading(); }, 15000));
}

TEST_F(GpuTabTest, OverlappingLoadsNeverDoubleTheRows) {
  market.market().faults().add(serversFault(std::nullopt, std::nullopt, 800));  // the first load answers last
  app.start();
  ASSERT_NE(tab(), nullptr);
  // Sent while the first request is still held back by its 800 ms, so two loads overlap. Appending
  // the second set of rows would give 120 instead of 60.
  pressUpdateAll();
  ASSERT_TRUE(waitUntil([&] { return servers()->firstLoadDone() && !grid()->isLoading(); }, 15000));
  // Confirms that the delayed rule really met a request; otherwise the loads would not have
  // overlapped.
  EXPECT_TRUE(market.market().faults().list().empty());
  EXPECT_EQ(grid()->totalRowCount(), kServers);
}

TEST_F(GpuTabTest, LeavingTheTabDuringASlowReplyIsHarmless) {
  market.market().faults().add(serversFault(std::nullopt, std::nullopt, 800));
  app.start();
  // A QPointer turns null when its object is destroyed, so it can be tested after the page is
  // deleted, where a raw pointer would dangle.
  QPointer<ServersScreen> first = servers();
  ASSERT_TRUE(first);
  selectTab(6);
  EXPECT_FALSE(first) << "the page is gone while its request is in flight";
  // A reload in flight too, from a second visit that is left at once.
  selectTab(0);
  market.market().faults().add(serversFault(std::nullopt, std::nullopt, 800));
  pressUpdateAll();
  selectTab(4);
  // The rules being used up means that the marketplace has received the requests, so their replies
  // are now on the way to a page that no longer exists.
  ASSERT_TRUE(waitUntil([&] { return market.market().faults().list().empty(); }, 15000));
  // Longer than the 800 ms delay, so the late reply arrives while the watchlist is showing and
  // before the GPU tab is opened again.
  QTest::qWait(1200);
  selectTab(0);
  ASSERT_TRUE(waitUntil([&] { return servers()->firstLoadDone(); }, 15000));
  EXPECT_EQ(grid()->totalRowCount(), kServers);
}

TEST_F(GpuTabTest, RightClickMenuAddsAndRemovesRigsAndTintsRows) {
  startAndLoad();
  const QString rig = shownRigId(0);
  EXPECT_FALSE(shownRowColour(0).isValid()) << "on neither list: the grid's own colour";

  QMenu* menu = rightClick(0);
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menuTexts(menu), (QStringList{"Add to Watchlist", "Add to Blacklist"}));
  for (auto* action : menu->actions()) EXPECT_EQ(menu->actionGeometry(action).height(), 48);
  screenshotWithPopups("gpu-tab-menu-light");
  choose(menu, "Add to Watchlist");
  ASSERT_TRUE(waitUntil([&] { return reasonDialog() != nullptr; }));
  EXPECT_EQ(reasonDialog()->windowTitle(), "Add to Watchlist");
  EXPECT_EQ(reasonDialog()->reasonField()->placeholderText(), "Enter the reason for adding");
  EXPECT_TRUE(waitUntil([&] { return reasonDialog()->reasonField()->hasFocus(); }));
  QTest::keyClicks(reasonDialog()->reasonField(), "cheap 4090s");
  QTest::mouseClick(reasonDialog()->addButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return notices::current(app.window()) == "Added " + rig + " to watchlist"; }));
  // Each entry is one compact JSON string with the rig id as text, such as
  // {"rigId":"1234","reason":"cheap 4090s"}. The exact comparison also fixes the order of the
  // keys.
  EXPECT_EQ(store().getStringList("watchlist"), QStringList{R"({"rigId":")" + rig + R"(","reason":"cheap 4090s"})"});
  EXPECT_EQ(shownRowColour(0), ServersScreen::kWatchColour);
  EXPECT_EQ(ServersScreen::kWatchColour, QColor(4, 127, 23, 178));

  addThroughMenu(0, "Add to Blacklist", "flaky");
  // The key may not exist yet while the entry is being written, so a missing list is read as an
  // empty one.
  ASSERT_TRUE(waitUntil([&] { return store().getStringList("blacklist").value_or(QStringList()).size() == 1; }));
  EXPECT_EQ(shownRowColour(0), ServersScreen::kWatchColour) << "on both lists: green";
  menu = rightClick(0);
  EXPECT_EQ(menuTexts(menu), (QStringList{"Remove from Watchlist", "Remove from Blacklist"}));
  screenshotWithPopups("gpu-tab-menu-remove-light");
  choose(menu, "Remove from Watchlist");
  // With the green entry gone, the blacklist entry alone decides the row's colour, which the next
  // check relies on.
  ASSERT_TRUE(waitUntil([&] { return servers()->watchlist().empty(); }));
  EXPECT_EQ(shownRowColour(0), ServersScreen::kBlackColour);
  EXPECT_EQ(ServersScreen::kBlackColour, QColor(255, 0, 0, 178));
  // Removing the last entry leaves an empty list under the key. A missing key would give an empty
  // optional, which does not equal an empty list.
  EXPECT_EQ(store().getStringList("watchlist"), QStringList{});
  // Notices queue up, so the removal notice may still be waiting behind the earlier ones. Either
  // seeing it or having some pending is accepted.
  ASSERT_TRUE(waitUntil([&] {
    return notices::current(app.window()) == "Removed " + rig + " from Watchlist" || notices::pending(app.window()) > 0;
  }));
  grid()->resetCurrentState();  // the current row's highlight would hide the tint
  app.screenshot("gpu-tab-tinted-light");

  // The lists survive the page: a new GPU tab reads them again.
  selectTab(6);
  selectTab(0);
  ASSERT_TRUE(waitUntil([&] { return servers()->firstLoadDone(); }, 15000));
  EXPECT_TRUE(servers()->watchlist().empty());
  ASSERT_EQ(servers()->blacklist().size(), 1u);
  EXPECT_EQ(servers()->blacklist().front().rigIdText(), rig);
}

TEST_F(GpuTabTest, TheReasonDialogAddsNothingWhenCancelledEmptyOrClickedAway) {
  startAndLoad();
  // Opens the dialog from the menu, closes it in the given way and waits until it is gone. It uses
  // the same row each time, so an entry added by mistake would show in the checks at the end.
  const auto tryOnce = [&](const std::function<void(ReasonDialog*)>& close) {
    QMenu* menu = rightClick(1);
    ASSERT_NE(menu, nullptr);
    choose(menu, "Add to Blacklist");
    ASSERT_TRUE(waitUntil([&] { return reasonDialog() != nullptr; }));
    EXPECT_EQ(reasonDialog()->windowTitle(), "Add to Blacklist");
    close(reasonDialog());
    ASSERT_TRUE(waitUntil([&] { return reasonDialog() == nullptr; }));
    // Gives a write started by the closing dialog time to reach the store before the test looks
    // for one.
    QTest::qWait(50);
  };
  tryOnce([](ReasonDialog* d) { QTest::mouseClick(d->cancelButton(), Qt::LeftButton); });
  tryOnce([](ReasonDialog* d) { QTest::mouseClick(d->addButton(), Qt::LeftButton); });  // empty reason
  tryOnce([&](ReasonDialog* d) {
    QTest::keyClicks(d->reasonField(), "typed but not added");
    // The save button is a telling target: if the click reached it, servers_filters would appear
    // in the store.
    QTest::mouseClick(tab()->saveButton(), Qt::LeftButton);  // a click elsewhere in the window
  });
  // The key itself must be absent, which is stricter than an empty list: none of the three
  // attempts wrote anything.
  EXPECT_FALSE(store().contains("blacklist"));
  EXPECT_FALSE(store().contains("servers_filters")) << "the click outside only closed the dialog";
  EXPECT_TRUE(notices::current(app.window()).isEmpty());
  EXPECT_FALSE(shownRowColour(1).isValid());

  // A reason of blanks is a reason.
  addThroughMenu(1, "Add to Blacklist", "  ");
  ASSERT_TRUE(waitUntil([&] { return notices::current(app.window()) == "Added " + shownRigId(1) + " to blacklist"; }));
  EXPECT_EQ(shownRowColour(1), ServersScreen::kBlackColour);
}

TEST_F(GpuTabTest, TheMenuStaysInsideTheWindow) {
  startAndLoad();
  // Takes the row two pixels above the bottom edge of the viewport. rowAt() gives -1 where there
  // is no row, so the assertion below also catches a grid too short to fill the view.
  const int lastVisible = grid()->view(GridFrozen::None)->rowAt(grid()->view(GridFrozen::None)->viewport()->height() - 2);
  ASSERT_GT(lastVisible, 0);
  // Three pixels from the right edge and on the lowest visible row, a menu opening at the pointer
  // would stick out of the window on two sides.
  QMenu* menu = rightClick(lastVisible, -3);
  ASSERT_NE(menu, nullptr);
  const QRect window(app.window()->mapToGlobal(QPoint(0, 0)), app.window()->size());
  EXPECT_TRUE(window.contains(menu->geometry())) << "menu moved in from the corner";
  menu->close();
  QTest::qWait(20);

  menu = rightClick(0, 30);
  auto* view = grid()->view(GridFrozen::None);
  // Rebuilds the point that rightClick(0, 30) used, in screen coordinates: the same x and the same
  // row centre. Away from the edges the menu should not be shifted at all.
  const QPoint pointer = view->viewport()->mapToGlobal(
      QPoint(30, view->visualRect(grid()->model()->index(0, 0)).center().y()));
  EXPECT_EQ(menu->geometry().topLeft(), pointer) << "top-left corner at the pointer";
  menu->close();
}

TEST_F(GpuTabTest, ListPagesShowTheListsAndRefreshOnDemand) {
  startAndLoad();
  const QString rig = shownRigId(2);
  addThroughMenu(2, "Add to Watchlist", "fast");
  // The entry must be on the list before the tab is left, because the page that handles it is
  // destroyed by the switch.
  ASSERT_TRUE(waitUntil([&] { return servers()->watchlist().size() == 1; }));

  selectTab(4);
  auto* page = qobject_cast<WatchlistPage*>(home()->currentPage());
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->refreshButton()->toolTip(), "Refresh Watchlist");
  ASSERT_EQ(page->grid()->shownRowCount(), 1);
  EXPECT_EQ(page->grid()->cellText(0, "rigId"), rig);
  EXPECT_EQ(page->grid()->cellText(0, "reason"), "fast");
  EXPECT_TRUE(page->grid()->config().autoSizeColumns);
  app.screenshot("watchlist-light");

  // Changed elsewhere: shown after the refresh button, not before.
  await(rig_lists::add(store(), rig_lists::kWatchlist, "77", "added elsewhere"));
  // Adds an entry without a reason key. Together with "fast" and rig 77 that makes the three rows
  // expected after the refresh.
  await(store().setStringList("watchlist", store().getStringList("watchlist").value() << R"({"rigId":"78"})"));
  EXPECT_EQ(page->grid()->shownRowCount(), 1);
  QTest::mouseClick(page->refreshButton(), Qt::LeftButton);
  // Checked straight after the click without a wait, so the refresh has to finish within the click
  // itself.
  EXPECT_EQ(page->entries().size(), 3u);
  ASSERT_EQ(page->grid()->shownRowCount(), 3);
  EXPECT_EQ(page->grid()->cellText(1, "rigId"), "77");
  EXPECT_EQ(page->grid()->cellText(2, "reason"), "") << "an entry without a reason";

  // A broken entry leaves the page as it was.
  await(store().setStringList("watchlist", {"not json"}));
  QTest::mouseClick(page->refreshButton(), Qt::LeftButton);
  EXPECT_EQ(page->grid()->shownRowCount(), 3);

  selectTab(5);
  // Finds the button by its object name, so this check does not depend on the class of the
  // blacklist page.
  auto* black = home()->currentPage()->findChild<QToolButton*>("refreshListButton");
  ASSERT_NE(black, nullptr);
  EXPECT_EQ(black->toolTip(), "Refresh Blacklist");
}

TEST_F(GpuTabTest, ChoosingARowOpensTheOrderDialogAndClosingItReloads) {
  startAndLoad();
  auto* view = grid()->view(GridFrozen::None);
  // Makes the row current from code first, so that Escape and Return below act on a known row.
  grid()->setCurrentCell(3, "rig_id");
  QTest::keyClick(view, Qt::Key_Escape);
  QTest::qWait(50);
  EXPECT_EQ(servers()->orderDialog(), nullptr) << "Escape opens nothing";

  const QString rig = shownRigId(3);
  QTest::keyClick(view, Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return servers()->orderDialog() && servers()->orderDialog()->isVisible(); }));
  EXPECT_EQ(servers()->orderDialog()->findChild<QLabel*>("orderDialogTitle")->text(), "Renting Server: " + rig);

  // Slows the coming reload down so that its loading state can be observed once the dialog has
  // closed.
  market.market().faults().add(serversFault(std::nullopt, std::nullopt, 400));
  // Rejecting places no order, yet the grid must reload all the same.
  servers()->orderDialog()->reject();
  ASSERT_TRUE(waitUntil([&] { return grid()->isLoading(); })) << "closing the dialog reloads";
  ASSERT_TRUE(waitIdle());
  EXPECT_EQ(grid()->totalRowCount(), kServers);
}

// The whole way a renter goes: a free server chosen in the grid, rented with generated passwords,
// and the new order under the servers once the dialog closes.
TEST_F(GpuTabTest, ARentedServerShowsInTheOrdersGrid) {
  startAndLoad();
  OrdersScreen* orders = tab()->ordersScreen();
  ASSERT_TRUE(waitUntil([&] { return orders->firstLoadDone(); }, 15000));
  int chosen = -1;
  for (int r = 0; r < grid()->shownRowCount() && chosen < 0; ++r) {
    const GridRow row = grid()->shownRow(r);
    // Takes the first row that is not rented, accepts ORMIX (the currency picked below), is not
    // marked as the account's own and has a positive mrl. Comparing my_server with "true" lets an
    // empty value count as not owned.
    if (row.value("rented").textForm() == "false" && row.value("allowed_ormix").toBool() && row.value("my_server").textForm() != "true" &&
        row.value("mrl").asNumber().value_or(0) > 0)
      chosen = r;
  }
  ASSERT_GE(chosen, 0);
  const double rig = grid()->shownRow(chosen).value("rig_id").asNumber().value_or(0);
  grid()->setCurrentCell(chosen, "rig_id");
  QTest::keyClick(grid()->view(GridFrozen::None), Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return servers()->orderDialog() && servers()->orderDialog()->isVisible(); }));
  auto* dialog = qobject_cast<AddOrderDialog*>(servers()->orderDialog());
  ASSERT_NE(dialog, nullptr);
  // Selects the entry that carries `value` as its data. Qt emits activated() for a user's choice
  // and not for setCurrentIndex(), so it is emitted by hand for the form to react.
  auto pick = [](FormChoiceField* field, const QString& value) {
    const int index = field->box()->findData(value);
    field->box()->setCurrentIndex(index);
    Q_EMIT field->box()->activated(index);
  };
  pick(dialog->imageField(), "ormixlabs/hiveos:0.4");
  for (const char* field : {"rig_id", "rig_password"}) QTest::mouseClick(dialog->section()->textField(field)->generateButton(), Qt::LeftButton);
  pick(dialog->currencyField(), "ORMIX-Blockchain");
  QTest::mouseClick(dialog->createButton(), Qt::LeftButton);
  // The dialog closes by itself once the order is accepted. If it stays open, the wait fails and
  // the dialog's own error text goes into the message.
  ASSERT_TRUE(waitUntil([&] { return !servers()->orderDialog(); }, 15000)) << dialog->errorText().toStdString();
  // An order matches when its `si` equals the rented server's rig_id. A match counts only after
  // the orders grid has stopped loading, so the wait does not end in the middle of a reload.
  auto shownInOrders = [&] {
    for (int r = 0; r < orders->grid()->shownRowCount(); ++r)
      if (orders->grid()->shownRow(r).value("si").asNumber() == rig) return !orders->grid()->isLoading();
    return false;
  };
  EXPECT_TRUE(waitUntil(shownInOrders, 15000)) << "the new order is listed after the reload";
}

TEST_F(GpuTabTest, LeavingTheTabWithTheMenuOrADialogOpenIsHarmless) {
  startAndLoad();
  // Leaves the page three times with something open on it: first the context menu, then the order
  // dialog, and at the end the reason dialog.
  ASSERT_NE(rightClick(0), nullptr);
  selectTab(6);
  selectTab(0);
  ASSERT_TRUE(waitUntil([&] { return servers()->firstLoadDone(); }, 15000));
  grid()->setCurrentCell(0, "rig_id");
  QTest::keyClick(grid()->view(GridFrozen::None), Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return servers()->orderDialog() != nullptr; }));
  selectTab(6);
  selectTab(0);
  ASSERT_TRUE(waitUntil([&] { return servers()->firstLoadDone(); }, 15000));
  QMenu* menu = rightClick(0);
  ASSERT_NE(menu, nullptr);
  choose(menu, "Add to Watchlist");
  ASSERT_TRUE(waitUntil([&] { return reasonDialog() != nullptr; }));
  selectTab(6);
  QTest::qWait(50);
  EXPECT_EQ(reasonDialog(), nullptr);
  // A dialog torn down together with its page must not count as a confirmed one.
  EXPECT_FALSE(store().contains("watchlist"));
}

TEST_F(GpuTabTest, SaveFiltersAndSortIsAppliedToTheNextTab) {
  startAndLoad();
  grid()->setColumnFilterText("rented", "false");
  grid()->sortDescending("rig_id");
  grid()->hideColumn("gpu_array");
  QTest::mouseClick(tab()->saveButton(), Qt::LeftButton);
  // Saving finishes some time after the click, so the key is awaited before its value is read.
  ASSERT_TRUE(waitUntil([&] { return store().contains("servers_filters"); }));
  const QString saved = store().getString("servers_filters").value();
  // Pins the stored format: a list of named settings, with columns in their order and widths
  // written with a decimal part, such as 200.0.
  EXPECT_TRUE(saved.startsWith(R"([{"name":"Default","columns":[{"field":"rig_id","width":200.0})")) << saved.toStdString();
  EXPECT_TRUE(saved.contains(R"("sort":{"field":"rig_id","asc":false})"));

  selectTab(6);
  selectTab(0);
  ASSERT_TRUE(waitUntil([&] { return servers()->firstLoadDone(); }, 15000));
  // The saved settings may be applied after the rows arrive, so they get their own wait.
  ASSERT_TRUE(waitUntil([&] { return grid()->filters().size() == 1 && grid()->sortedColumn().has_value(); }));
  EXPECT_TRUE(grid()->isColumnHidden("gpu_array"));
  EXPECT_FALSE(grid()->sortedColumn()->ascending);
  // Compares ids as numbers and strictly: 1000 must come before 999, which sorting as text would
  // reverse, and no id may occur twice.
  for (int r = 1; r < grid()->shownRowCount(); ++r)
    EXPECT_GT(grid()->shownRow(r - 1).value("rig_id").toInt(), grid()->shownRow(r).value("rig_id").toInt());
}

TEST_F(GpuTabTest, TheDividerIsClampedAndItsPositionSurvivesARestart) {
  startAndLoad();
  ASSERT_TRUE(waitUntil([&] { return tab()->settingsLoaded(); }));
  // The height that the two grids divide between them, worked out on each call. With 600 pixels to
  // share and a factor of one third, the orders get 200 and the servers 400.
  const auto shared = [&] { return tab()->height() - MainTab::kChromeHeight; };
  EXPECT_DOUBLE_EQ(tab()->ordersHeightFactor(), 1.0 / 3.0) << "first start: one third";
  EXPECT_NEAR(tab()->ordersPane()->height(), shared() / 3.0, 1.0);
  EXPECT_NEAR(servers()->height(), shared() * 2.0 / 3.0, 1.0);

  // The pointer moves in screen coordinates while the divider moves under it.
  const auto drag = [&](int dy) {
    TabDivider* divider = tab()->divider();
    // The starting point is fixed in screen coordinates. Each event then maps its position back
    // into the divider, because the divider may have moved since the last event.
    const QPoint origin = divider->mapToGlobal(divider->rect().center());
    const auto send = [&](QEvent::Type type, int offset, Qt::MouseButton button, Qt::MouseButtons buttons) {
      const QPoint global = origin + QPoint(0, offset);
      QMouseEvent event(type, QPointF(divider->mapFromGlobal(global)), QPointF(global), button, buttons, Qt::NoModifier);
      QApplication::sendEvent(divider, &event);
    };
    send(QEvent::MouseButtonPress, 0, Qt::LeftButton, Qt::LeftButton);
    // Move events carry no button of their own and list the left one as held, as Qt reports a real
    // drag. Going in two steps shows whether movement is counted from the start of the drag or
    // added up wrongly.
    send(QEvent::MouseMove, dy / 2, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseMove, dy, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, dy, Qt::LeftButton, Qt::NoButton);
  };
  // Nine tenths and one third are the limits, as far as each grid keeps its titles, filter row
  // and a few rows.
  const double minimum = grid()->heightForRows(MainTab::kMinimumRows);
  drag(-5000);
  // The stricter limit wins. If the servers grid needs 130 pixels, 600 shared pixels allow 1 -
  // 130/600, about 0.78, while 1500 would allow 0.91 and so stop at 0.9.
  EXPECT_DOUBLE_EQ(tab()->ordersHeightFactor(), std::min(0.9, 1.0 - minimum / shared())) << "far up";
  EXPECT_GE(servers()->height(), minimum);
  drag(5000);
  // The same rule for the orders grid: 130 of 600 pixels is about 0.22, so one third holds, but
  // with 300 shared pixels the limit rises to about 0.43.
  EXPECT_DOUBLE_EQ(tab()->ordersHeightFactor(), std::max(1.0 / 3.0, minimum / shared())) << "far down";
  // Up by a sixth of the shared height: from one third to one half.
  drag(-static_cast<int>(std::lround(shared() / 6.0)));
  EXPECT_NEAR(tab()->ordersHeightFactor(), 0.5, 1.0 / shared());
  // The keyboard moves it too, a step at a time, each step stored.
  tab()->divider()->setFocus();
  QTest::keyClick(tab()->divider(), Qt::Key_Up);
  EXPECT_GT(tab()->ordersHeightFactor(), 0.5);
  // Waits for this step's value to be stored before the next key press, so each step is seen to be
  // saved by itself.
  ASSERT_TRUE(waitUntil([&] { return store().getDouble("ordersTableHeightFactor") == tab()->ordersHeightFactor(); }));
  QTest::keyClick(tab()->divider(), Qt::Key_Down);
  EXPECT_NEAR(tab()->ordersHeightFactor(), 0.5, 1.0 / shared());
  const double factor = tab()->ordersHeightFactor();
  // The last write has to reach the store before the program stops, or the restart could read an
  // earlier factor.
  ASSERT_TRUE(waitUntil([&] { return store().getDouble("ordersTableHeightFactor") == factor; }));

  app.stop();
  app.start();
  ASSERT_NE(tab(), nullptr);
  ASSERT_TRUE(waitUntil([&] { return tab()->settingsLoaded(); }));
  EXPECT_DOUBLE_EQ(tab()->ordersHeightFactor(), factor);
  // Near one half the two panes are about equally high, so comparing them shows that the restored
  // factor was applied to the layout too.
  EXPECT_NEAR(servers()->height(), tab()->ordersPane()->height(), 2);
  EXPECT_EQ(tab()->divider()->cursor().shape(), Qt::SizeVerCursor);
}

TEST_F(GpuTabTest, AStoredFactorOutOfRangeIsBroughtIntoIt) {
  {
    // Written before the program starts, in a scope of its own so that this store is released
    // before the program opens the preferences.
    auto stored = app.config().open();
    await(stored->setDouble("ordersTableHeightFactor", 7.5));
  }
  startAndLoad();
  ASSERT_TRUE(waitUntil([&] { return tab()->settingsLoaded(); }));
  EXPECT_DOUBLE_EQ(tab()->ordersHeightFactor(), 0.9);
  EXPECT_GT(servers()->height(), 0);
}

TEST_F(GpuTabTest, EachGridKeepsItsTitlesFilterRowAndAFewRowsAtTheDividersLimit) {
  startAndLoad();
  ASSERT_TRUE(waitUntil([&] { return tab()->settingsLoaded(); }));
  for (const QSize size : {QSize(800, 600), QSize(1440, 900)}) {
    // The small window is the hard case: with 500 shared pixels, a factor of 0.9 would leave the
    // servers 50, less than the 130 that the titles, filter row and three rows take.
    app.window()->resize(size);
    QApplication::processEvents();
    for (const double factor : {0.9, 1.0 / 3.0}) {
      // Where the divider's far end puts it, or a stored factor from a larger window.
      tab()->_updateOrdersHeightFactor(factor);
      QApplication::processEvents();
      auto* view = grid()->view(GridFrozen::None);
      // The viewport begins below the titles and the filter row, so its offset within the view is
      // the height those two have kept, 55 pixels at least.
      const int title = view->viewport()->y();
      EXPECT_GE(title, 25 + 30) << size.width() << "x" << size.height() << ": titles and filter row";
      EXPECT_GE(view->viewport()->height(), 3 * 25) << size.width() << "x" << size.height() << " at " << factor;
      EXPECT_GE(tab()->ordersPane()->height(), 25 + 30 + 3 * 25) << size.width() << "x" << size.height() << " at " << factor;
      // The minimum heights must not be met by letting the servers grid run under the divider.
      EXPECT_LE(servers()->geometry().bottom(), tab()->divider()->geometry().top());
    }
  }
}

TEST_F(GpuTabTest, TheRightClickedRowIsMarkedAndTheReasonDialogNamesTheRig) {
  startAndLoad();
  const QString rig = shownRigId(2);
  auto* view = grid()->view(GridFrozen::None);
  // Paints the rows afresh and reads one pixel at the top middle of the row's rig_id cell, where
  // the mark's border runs. It therefore tests what is drawn and not a flag in the model.
  const auto edgeColour = [&](int shownRow) {
    view->viewport()->repaint();
    const QImage image = view->viewport()->grab().toImage();
    const QRect cell = view->visualRect(grid()->model()->index(shownRow, grid()->logicalIndex("rig_id")));
    return image.pixelColor(cell.center().x(), cell.top());
  };
  const QColor accent = grid()->config().activatedBorderColor;
  // Checked before the menu opens, so that the accent found afterwards can only come from the
  // right click.
  EXPECT_NE(edgeColour(2), accent);

  QMenu* menu = rightClick(2, 200);
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(edgeColour(2), accent) << "the row the menu acts on is marked";
  EXPECT_NE(edgeColour(1), accent);
  choose(menu, "Add to Watchlist");
  ASSERT_TRUE(waitUntil([&] { return reasonDialog() != nullptr; }));
  QStringList texts;
  // Searches the text of every label, so the rig may be named anywhere in the dialog.
  for (auto* label : reasonDialog()->findChildren<QLabel*>()) texts << label->text();
  EXPECT_TRUE(texts.join('\n').contains(rig)) << texts.join(" | ").toStdString();
  EXPECT_EQ(edgeColour(2), accent) << "still marked while the reason is asked for";
  QTest::keyClicks(reasonDialog()->reasonField(), "looks fast");
  screenshotWithPopups("gpu-tab-marked-row-reason-light");
  QTest::mouseClick(reasonDialog()->cancelButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return reasonDialog() == nullptr; }));
  EXPECT_NE(edgeColour(2), accent) << "the mark goes with the dialog";

  // A menu dismissed without a choice takes its mark along too.
  menu = rightClick(3, 200);
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(edgeColour(3), accent);
  menu->close();
  // The mark may go slightly after the menu closes, so this polls the painted pixel instead of
  // reading it once.
  ASSERT_TRUE(waitUntil([&] { return edgeColour(3) != accent; }));
}

TEST_F(GpuTabTest, FilteredAndFrozenScreenshots) {
  for (const bool dark : {false, true}) {
    // The light pass runs on the preferences as they are. For the dark pass the program is stopped
    // first, so the changed theme is read on the next start.
    if (dark) {
      app.stop();
      auto stored = app.config().open();
      await(stored->setBool("isDarkTheme", true));
    }
    startAndLoad();
    ASSERT_TRUE(waitUntil([&] { return grid()->config().isDarkTheme == dark; }));
    // Conditions that leave some rows in: a GPU list and a rig id taken from the feed.
    const QString gpus = grid()->cellText(0, "gpu_array").left(6);
    // The middle row's own id fails "greater than", so at least that row is filtered out and the
    // count below stays under the total.
    const QString rig = shownRigId(grid()->shownRowCount() / 2);
    grid()->setFilters({{"gpu_array", FilterType::Contains, gpus}, {"rig_id", FilterType::GreaterThan, rig}});
    grid()->hideColumn("gpu_array");
    grid()->freezeColumn("gpu", GridFrozen::End);
    // Lets the hidden and frozen columns settle before the screenshot is taken.
    QApplication::processEvents();
    const QString suffix = dark ? QStringLiteral("-dark") : QStringLiteral("-light");
    ASSERT_TRUE(grid()->isFiltering());
    EXPECT_GT(grid()->shownRowCount(), 0);
    EXPECT_LT(static_cast<std::size_t>(grid()->shownRowCount()), kServers);
    app.screenshot(QStringLiteral("gpu-tab-filtered-frozen") + suffix);
  }
}

TEST_F(GpuTabTest, DarkThemeScreenshots) {
  {
    auto stored = app.config().open();
    await(stored->setBool("isDarkTheme", true));
  }
  startAndLoad();
  // The theme state and the grid's configuration are both awaited, because the grid takes its
  // colours from its own configuration.
  ASSERT_TRUE(waitUntil([&] { return app.runtime().themeBloc->state().isDarkTheme && grid()->config().isDarkTheme; }));
  // Calls the handlers directly instead of going through the menu and dialog, which other tests
  // cover. Awaiting them means that the tints can be checked at once.
  await(servers()->_handleAddToWatchlist(shownRigId(0), "watch"));
  await(servers()->_handleAddToBlacklist(shownRigId(2), "avoid"));
  EXPECT_EQ(shownRowColour(0), ServersScreen::kWatchColour);
  EXPECT_EQ(shownRowColour(2), ServersScreen::kBlackColour);
  app.screenshot("gpu-tab-dark");
  QMenu* menu = rightClick(2, 200);
  ASSERT_NE(menu, nullptr);
  // A rig on one list only gets one item of each kind, so the two items are decided independently.
  EXPECT_EQ(menuTexts(menu), (QStringList{"Add to Watchlist", "Remove from Blacklist"}));
  screenshotWithPopups("gpu-tab-menu-dark");
  choose(menu, "Add to Watchlist");
  ASSERT_TRUE(waitUntil([&] { return reasonDialog() != nullptr; }));
  QTest::keyClicks(reasonDialog()->reasonField(), "second thoughts");
  screenshotWithPopups("reason-dialog-dark");
  QTest::mouseClick(reasonDialog()->cancelButton(), Qt::LeftButton);

  // A theme switch recolours the grid and keeps its rows.
  app.runtime().themeBloc->add(ToggleThemeEvent{});
  ASSERT_TRUE(waitUntil([&] { return !grid()->config().isDarkTheme; }));
  EXPECT_EQ(grid()->totalRowCount(), kServers);
  EXPECT_EQ(shownRowColour(0), ServersScreen::kWatchColour);
}

}  // namespace
