// The renter's orders on the GPU tab and the order actions, driven through the real program
// against the demo marketplace started in-process.

#include "infrastructure/repositories/hiveos_workers_repository.h"
#include "infrastructure/storage/preferences_store.h"
#include "infrastructure/services/settings_service.h"
#include "infrastructure/services/url_launcher.h"
#include "presentation/components/oc_parameter_field.h"
#include "presentation/elements/notices.h"
#include "presentation/grid/data_grid.h"
#include "presentation/grid/grid_table_model.h"
#include "presentation/grid/grid_table_view.h"
#include "presentation/screens/home_screen.h"
#include "presentation/screens/gpu_tab/main_tab.h"
#include "presentation/screens/gpu_tab/order_action_dialog.h"
#include "presentation/screens/gpu_tab/orders_screen.h"
#include "app/blocs/theme_bloc.h"
#include "app/service_registry.h"
#include "support/app_harness.h"
#include "support/demo_market_harness.h"
#include "support/log_capture.h"
#include "support/qt_wait.h"
#include "support/stored_credentials.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QApplication>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using test_support::await;
using test_support::waitUntil;

namespace {

// Builds one rule for the marketplace's fault list. A part passed as nullopt stays unset: with
// neither status nor body, only the delay applies and the marketplace's own answer still comes
// through, as the slow reboot below relies on.
sim::FaultRule fault(const std::string& path, std::optional<int> status, std::optional<std::string> body, int delayMs = 0) {
  sim::FaultRule rule;
  rule.path = path;
  rule.status = status;
  rule.body = std::move(body);
  rule.delayMs = delayMs;
  return rule;
}

// The first match wins: offline, then paused, then the status. The first case is offline, paused
// and Deployed at once and still gets the offline colour. A null online value counts as neither
// online nor offline, so that row gets no colour even though its status is Deployed.
TEST(OrderRowColours, InTheirOrder) {
  struct Case {
    const char* name;
    GridValue online, paused;
    const char* status;
    QColor colour;
  };
  const QColor none(Qt::transparent);
  const std::vector<Case> cases = {
      {"offline, paused, deployed", false, true, "Deployed", OrdersScreen::kOffline},
      {"offline", false, false, "Deploying", OrdersScreen::kOffline},
      {"online, paused", true, true, "Deploying", OrdersScreen::kPaused},
      {"online, deploying", true, false, "Deploying", OrdersScreen::kDeploying},
      {"online, deployed", true, false, "Deployed", OrdersScreen::kDeployed},
      {"online, failed", true, false, "Failed", none},
      {"online, unknown", true, false, "unknown", none},
      {"online unknown (null)", GridValue(), false, "Deployed", none},
  };
  for (const Case& c : cases) {
    const GridRow row{{"online", c.online}, {"paused", c.paused}, {"status", GridValue(c.status)}};
    EXPECT_EQ(OrdersScreen::rowColour(row), c.colour) << c.name;
  }
}

class OrdersScreenTest : public ::testing::Test {
 protected:
  demo_market_test::Harness market{demo_market_test::testSettings(60)};
  // Declared after market because it is built from the market's address. Members are destroyed in
  // reverse order, so the program goes away before the marketplace it talks to.
  AppHarness app{QString::fromStdString(market.url())};
  std::string token;

  // Stores the sign-in before any test starts the program, so that it comes up signed in. The
  // program is not started here, which leaves a test free to put more into the store first, as the
  // worker link test does.
  void SetUp() override {
    test_support::log_capture::start();
    token = market.signIn();
    auto store = app.config().open();
    await(test_support::storeCredential(*store, "auth_token", QString::fromStdString(token), app.marketUrl()));
    await(test_support::storeCredential(*store, "userAuthKey", "demo-api-key", app.marketUrl()));
  }
  // The opener outlives a single test and may hold a lambda that refers to a local list of that
  // test, so it is cleared here. The log capture ends last, after the program has stopped.
  void TearDown() override {
    url_launcher::setOpener({});
    app.stop();
    test_support::log_capture::stop();
  }

  // Each of these four looks its object up again from the current screen and gives null when a
  // step before it is missing, for instance while another tab is shown. Tests call them afresh
  // instead of keeping pointers across a tab change.
  HomeScreen* home() const { return qobject_cast<HomeScreen*>(app.currentScreen()); }
  MainTab* tab() const { return home() ? qobject_cast<MainTab*>(home()->currentPage()) : nullptr; }
  OrdersScreen* orders() const { return tab() ? tab()->ordersScreen() : nullptr; }
  DataGrid* grid() const { return orders() ? orders()->grid() : nullptr; }

  // Starts the program and waits for the first list of orders, without which the grid has no rows
  // to check. The ASSERT macros return from the function they stand in, so this has to stay void.
  void startAndLoad() {
    app.start();
    ASSERT_NE(tab(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return orders()->firstLoadDone(); }, 15000));
  }
  // Meant for use after a fault was added: an empty fault list shows that the request has met the
  // rule. Checking isLoading() alone could succeed before the reload has even begun.
  bool waitReloaded() {
    return waitUntil([&] { return market.market().faults().list().empty() && !grid()->isLoading(); }, 15000);
  }
  // Asks the marketplace directly, past the program, so that the grid can be compared with an
  // independent answer. The array is returned as a copy; a pointer to one of its orders is good
  // only while the caller keeps that copy.
  boost::json::array demoOrders() {
    const auto reply = market.web("/webapi/marketplace/orders", token);
    return reply.at("orders").as_array();
  }
  // Gives the position among the rows now shown, or -1 if the order is not among them. A reload
  // can move rows, so the position is looked up again after each one. Ids are compared as doubles,
  // which is exact for whole numbers up to 2^53.
  int shownRowOf(std::int64_t id) const {
    for (int r = 0; r < grid()->shownRowCount(); ++r)
      if (grid()->shownRow(r).value("id").asNumber() == static_cast<double>(id)) return r;
    return -1;
  }
  // Chooses the row as a person does: the cell becomes current, Enter starts the row action.
  OrderActionDialog* openActions(int shownRow) {
    grid()->setCurrentCell(shownRow, "id");
    QTest::keyClick(grid()->view(GridFrozen::None), Qt::Key_Return);
    // The outcome of the wait is not reported here. If no dialog came up the returned pointer is
    // null, which is why callers check it before use.
    waitUntil([&] { return orders()->actionDialog() && orders()->actionDialog()->isVisible(); });
    return orders()->actionDialog();
  }
  // Reads the colour through the model's role, as the grid hands it out, instead of computing it.
  // A row without a colour may give an empty variant, which turns into an invalid QColor.
  QColor shownRowColour(int shownRow) const {
    return grid()->model()->data(grid()->model()->index(shownRow, 0), GridTableModel::RowColourRole).value<QColor>();
  }
};

TEST_F(OrdersScreenTest, TheRentersOrdersFillTheLowerGridInTheirColours) {
  startAndLoad();
  QStringList titles;
  for (const auto& column : grid()->allColumns()) titles << column.title;
  EXPECT_EQ(titles.size(), 29);
  EXPECT_EQ(titles.mid(0, 8).join(","), "Order ID,Flashbid Hive Rig,Worker Link,Sever ID,Paused,Status,Online,Price");
  EXPECT_EQ(titles.last(), "Backend version");
  EXPECT_TRUE(grid()->columnFilterVisible());

  // The expected number of rows comes from the marketplace itself, so a change to the seeded
  // orders needs no change here.
  const auto seeded = demoOrders();
  ASSERT_EQ(grid()->shownRowCount(), static_cast<int>(seeded.size()));
  QSet<QRgb> colours;
  for (int r = 0; r < grid()->shownRowCount(); ++r) {
    // Only the way from rowColour() to the model is checked here; which colour a state gets is
    // settled in OrderRowColours.
    const QColor expected = OrdersScreen::rowColour(grid()->shownRow(r));
    const QColor shown = shownRowColour(r);
    if (expected.alpha() == 0) EXPECT_TRUE(!shown.isValid() || shown.alpha() == 0) << r;
    else EXPECT_EQ(shown, expected) << r;
    colours << OrdersScreen::rowColour(grid()->shownRow(r)).rgba();
  }
  // Guards the loop above: if all orders had the same colour, a grid that ignored the state of its
  // rows could pass. No colour counts as one of the values.
  EXPECT_GE(colours.size(), 2) << "the seeded orders are in different states";
  tab()->_updateOrdersHeightFactor(0.6);
  QTest::qWait(50);
  app.screenshot("gpu-tab-orders-light");
  app.runtime().themeBloc->add(ToggleThemeEvent{});
  app.screenshot("gpu-tab-orders-dark");
}

TEST_F(OrdersScreenTest, AFailedReloadKeepsTheRowsAndIsLogged) {
  startAndLoad();
  const int before = grid()->shownRowCount();
  ASSERT_GT(before, 0);
  // Four ways a reload can go wrong: a server error, a readable refusal, an order whose id is a
  // text instead of a number, and JSON that breaks off. In each case the rows of the last good
  // load have to stay.
  for (auto rule : {fault("/webapi/marketplace/orders", 500, std::nullopt),
                    fault("/webapi/marketplace/orders", 200, std::string(R"({"status":"error"})")),
                    fault("/webapi/marketplace/orders", 200, std::string(R"({"status":"ok","orders":[{"id":"7"}]})")),
                    fault("/webapi/marketplace/orders", 200, std::string(R"({"status":"ok","orders":[)"))}) {
    // Added before the click, so that the request the click starts is the one that meets it.
    market.market().faults().add(rule);
    QTest::mouseClick(tab()->updateButton(), Qt::LeftButton);
    ASSERT_TRUE(waitReloaded());
    EXPECT_EQ(grid()->shownRowCount(), before) << rule.body.value_or("500");
    EXPECT_FALSE(grid()->isLoading());
  }
  // Checked once after the loop, so it proves that at least one of the four failures was logged,
  // not each of them.
  EXPECT_TRUE(test_support::log_capture::anyStartsWith("Error fetching orders: "));
}

TEST_F(OrdersScreenTest, LeavingTheTabDuringASlowReplyIsHarmless) {
  startAndLoad();
  // The answer is held back for 800 ms. The tab is left straight after the click and the test then
  // waits 1200 ms, so the answer arrives while another tab is shown.
  market.market().faults().add(fault("/webapi/marketplace/orders", std::nullopt, std::nullopt, 800));
  QTest::mouseClick(tab()->updateButton(), Qt::LeftButton);
  home()->tabBar()->setCurrentIndex(6);
  QTest::qWait(1200);
  home()->tabBar()->setCurrentIndex(0);
  // Goes through orders() again, since the screen met on return need not be the object that sent
  // the slow request.
  ASSERT_TRUE(waitUntil([&] { return orders() && orders()->firstLoadDone(); }, 15000));
}

TEST_F(OrdersScreenTest, TheActionDialogValidatesItsFields) {
  startAndLoad();
  ASSERT_GT(grid()->shownRowCount(), 0);
  OrderActionDialog* dialog = openActions(0);
  ASSERT_NE(dialog, nullptr);
  // A hidden label reads as an empty text, so "" means that the field has no complaint. A key that
  // matches no field gives "<no field>" instead, which keeps a mistyped key from passing as a
  // field without a message.
  auto messageOf = [&](const QString& key) {
    for (auto* field : dialog->ocFields())
      if (field->key() == key) return field->messageLabel()->isVisible() ? field->messageLabel()->text() : QString();
    return QString("<no field>");
  };
  auto fieldOf = [&](const QString& key) -> QLineEdit* {
    for (auto* field : dialog->ocFields())
      if (field->key() == key) return field->edit();
    return nullptr;
  };
  // Nothing has been typed yet: the price and pl must be filled in, while core_lock may stay
  // empty.
  QTest::mouseClick(dialog->editButton(), Qt::LeftButton);
  EXPECT_EQ(dialog->priceMessage()->text(), "Enter price");
  EXPECT_EQ(messageOf("pl"), "Required field");
  EXPECT_EQ(messageOf("core_lock"), "");
  // Now both fields hold something, but zero is no valid price and 1.5 is not a whole number, so
  // the messages change and the dialog stays open.
  QTest::keyClicks(dialog->priceField(), "0");
  QTest::keyClicks(fieldOf("core_lock"), "1.5");
  QTest::mouseClick(dialog->editButton(), Qt::LeftButton);
  EXPECT_EQ(dialog->priceMessage()->text(), "Incorrect price");
  EXPECT_EQ(messageOf("core_lock"), "Input integer number");
  EXPECT_TRUE(dialog->isVisible());
  app.screenshot("order-actions-validation-light", dialog);
  app.runtime().themeBloc->add(ToggleThemeEvent{});
  app.screenshot("order-actions-validation-dark", dialog);
  for (const auto& [text, message] : std::vector<std::pair<QString, QString>>{
           {"-1", "Incorrect price"}, {"abc", "Incorrect price"}, {"inf", "Incorrect price"}, {"0.25", ""}, {" 3 ", ""}})
    EXPECT_EQ(OrderActionDialog::priceMessageFor(text), message) << text.toStdString();
  dialog->reject();
}

TEST_F(OrdersScreenTest, ANewPriceReachesTheMarketplaceAndShowsAfterTheReload) {
  startAndLoad();
  const boost::json::object* spot = nullptr;
  // spot will point into this array, so the array has to live as long as spot is used. The loop
  // has no break and therefore ends on the last order that fits.
  const auto seeded = demoOrders();
  // A spot order on a card whose power limit can be set.
  for (const auto& o : seeded)
    if (o.as_object().at("flashbid").as_bool() && o.as_object().at("specs").as_object().contains("stock_pl")) spot = &o.as_object();
  ASSERT_NE(spot, nullptr);
  const std::int64_t id = spot->at("id").as_int64();
  // Has to differ from the present price; otherwise the wait below would be met by the old row
  // before any reload.
  const double newPrice = spot->at("price").to_number<double>() + 1.5;
  const std::int64_t pl = spot->at("specs").as_object().at("stock_pl").as_array().at(0).as_int64();
  OrderActionDialog* dialog = openActions(shownRowOf(id));
  ASSERT_NE(dialog, nullptr);
  // 17 significant digits bring a double back unchanged from its text, which the exact comparisons
  // below need.
  QTest::keyClicks(dialog->priceField(), QString::number(newPrice, 'g', 17));
  // The power limit goes into the first field. It is required, so without it the dialog would show
  // a message instead of sending the new price.
  QTest::keyClicks(dialog->ocFields()[0]->edit(), QString::number(pl));
  QTest::mouseClick(dialog->editButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] {
    const int row = shownRowOf(id);
    return row >= 0 && !grid()->isLoading() && grid()->shownRow(row).value("price").toDouble() == newPrice;
  }, 15000)) << "the reload shows the new price";
  // Asks the marketplace as well, so that a price changed only in the grid would not be enough.
  for (const auto& o : demoOrders())
    if (o.as_object().at("id").as_int64() == id) EXPECT_EQ(o.as_object().at("price").to_number<double>(), newPrice);
}

TEST_F(OrdersScreenTest, CancelClosesTheDialogSaysSoAndTheOrderGoes) {
  startAndLoad();
  const auto seeded = demoOrders();
  ASSERT_FALSE(seeded.empty());
  const std::int64_t id = seeded.front().as_object().at("id").as_int64();
  OrderActionDialog* dialog = openActions(shownRowOf(id));
  ASSERT_NE(dialog, nullptr);
  QTest::mouseClick(dialog->cancelOrderButton(), Qt::LeftButton);
  // The dialog closes once the marketplace has accepted the cancellation; the notice is therefore
  // looked for on the main window, and the row goes only with the reload that follows.
  ASSERT_TRUE(waitUntil([&] { return !orders()->actionDialog(); }));
  EXPECT_TRUE(notices::all(app.window()).contains("Request Submitted Successfully!"));
  ASSERT_TRUE(waitUntil([&] { return shownRowOf(id) < 0 && !grid()->isLoading(); }, 15000)) << "gone after the reload";
}

TEST_F(OrdersScreenTest, RefusedAndFailedActionsSayWhatHappenedAndKeepTheDialog) {
  startAndLoad();
  ASSERT_GT(grid()->shownRowCount(), 0);
  OrderActionDialog* dialog = openActions(0);
  ASSERT_NE(dialog, nullptr);
  // reboot chooses which button is pressed. message is only the beginning of the expected text,
  // because the last case goes on with details of the order.
  struct Case {
    const char* name;
    sim::FaultRule rule;
    bool reboot;
    const char* message;
  };
  // All cases run in the same dialog one after another, so each failure must also leave it ready
  // for the next attempt.
  const std::vector<Case> cases = {
      {"cancel refused", fault("/webapi/marketplace/cancel_order", 200, std::string(R"({"status":"error"})")), false,
       "Failed to cancel order. Please try again."},
      {"reboot refused", fault("/webapi/marketplace/reset_container", 200, std::string(R"({"status":"nope"})")), true,
       "An unknown error occurred."},
      {"cancel failed", fault("/webapi/marketplace/cancel_order", 500, std::nullopt), false, "An error occurred! Please try again later."},
      {"reboot signed out", fault("/webapi/marketplace/reset_container", 401, std::nullopt), true,
       "An error occurred! Please try again later."},
      // An answer of 200 that cannot be read may mean the order was cancelled: the orders tell.
      {"status not a text", fault("/webapi/marketplace/cancel_order", 200, std::string(R"({"status":1})")), false,
       "The marketplace did not cancel the order: order "},
  };
  for (const Case& c : cases) {
    sim::FaultRule rule = c.rule;
    rule.delayMs = 300;  // long enough to see the dialog wait: a loopback answer can come at once
    market.market().faults().add(rule);
    QTest::mouseClick(c.reboot ? dialog->rebootButton() : dialog->cancelOrderButton(), Qt::LeftButton);
    // Read straight after the click, before events are processed again: the dialog has to lock
    // itself in the click handler, not when the answer arrives.
    EXPECT_TRUE(dialog->busy()) << c.name;
    EXPECT_FALSE(dialog->editButton()->isEnabled()) << c.name;
    ASSERT_TRUE(waitUntil([&] { return !dialog->busy(); })) << c.name;
    EXPECT_TRUE(dialog->message().startsWith(c.message)) << c.name << ": " << dialog->message().toStdString();
    EXPECT_TRUE(dialog->isVisible()) << c.name;
  }
  app.screenshot("order-actions-message-light", dialog);
  // While it waits, the dialog stays: Escape and the window's close do nothing.
  sim::FaultRule slow;
  // Neither status nor body is set, so this reboot succeeds, only 600 ms late. That leaves time to
  // try to close the dialog before the answer.
  slow.path = "/webapi/marketplace/reset_container";
  slow.delayMs = 600;
  market.market().faults().add(slow);
  QTest::mouseClick(dialog->rebootButton(), Qt::LeftButton);
  ASSERT_TRUE(dialog->busy());
  QTest::keyClick(dialog, Qt::Key_Escape);
  dialog->close();
  // Lets a close that was only queued take effect, so that the check below would notice it.
  QApplication::processEvents();
  EXPECT_TRUE(orders()->actionDialog() && orders()->actionDialog()->isVisible()) << "a busy dialog was closed";
  ASSERT_TRUE(waitUntil([&] { return !orders()->actionDialog(); })) << "a reboot the marketplace takes closes the dialog";
}

TEST_F(OrdersScreenTest, TheWorkerLinkOfASpotOrderOpensInTheBrowser) {
  const auto seeded = demoOrders();
  const boost::json::object* spot = nullptr;
  for (const auto& o : seeded)
    if (o.as_object().at("flashbid").as_bool()) spot = &o.as_object();
  ASSERT_NE(spot, nullptr);
  {
    // Has to happen before the program starts, so that the worker is there when the orders are
    // first loaded. The worker's last value is the order's si, which ties the two together.
    auto store = app.config().open();
    await(store->setString("farmId", "245871"));
    SettingsService settings(*store);
    WorkersRepository workers(nullptr, settings, *store);
    await(workers.appendCredentials({{"9001", "rig-on-spot", "pw", QString::number(spot->at("si").as_int64())}}));
  }
  startAndLoad();
  const int row = shownRowOf(spot->at("id").as_int64());
  ASSERT_GE(row, 0);
  // The name exists only in the stored worker, so this shows that order and worker were matched
  // before the link is tried.
  EXPECT_EQ(grid()->shownRow(row).value("rig_name").text(), "rig-on-spot");
  QList<QUrl> opened;
  // Collects the addresses instead of starting a browser. The lambda refers to the local list, and
  // TearDown removes it.
  url_launcher::setOpener([&](const QUrl& url) {
    opened << url;
    return true;
  });
  // The grid has more than one view, so the click must go to the one that holds this column.
  // Scrolling comes first: visualRect() of a cell outside the visible part would give a point
  // where the click misses.
  auto* view = grid()->viewOfColumn("worker_link");
  const QModelIndex cell = grid()->model()->index(row, grid()->logicalIndex("worker_link"));
  view->scrollTo(cell);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(cell).center());
  ASSERT_EQ(opened.size(), 1);
  // The address is put together from the stored farm id 245871 and worker id 9001.
  EXPECT_TRUE(opened[0].toString().endsWith("/farms/245871/workers/9001/")) << opened[0].toString().toStdString();
  EXPECT_FALSE(orders()->actionDialog()) << "a link click is not a row choice";
}

}  // namespace

namespace {

TEST_F(OrdersScreenTest, ANewOrderShowsDeployingThenDeployedAfterUpdates) {
  startAndLoad();
  // The order is placed directly with the marketplace, so the program does not know of it until
  // the update button is pressed.
  const auto server = demo_market_test::freeServer(market, token);
  const auto created = market.web("/webapi/create_order", token, demo_market_test::orderBody(server));
  ASSERT_EQ(created.at("error").as_string(), "") << created.body;
  const std::int64_t id = demo_market_test::asInt(created.at("order_id"));
  EXPECT_LT(shownRowOf(id), 0) << "not before the update";

  QTest::mouseClick(tab()->updateButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return shownRowOf(id) >= 0 && !grid()->isLoading(); }, 15000));
  EXPECT_EQ(grid()->shownRow(shownRowOf(id)).value("status").text(), "Deploying");
  EXPECT_EQ(shownRowColour(shownRowOf(id)), OrdersScreen::kDeploying);

  // The demo's clock runs past its deploy time.
  ASSERT_EQ(market.post("/__control/clock", boost::json::object{{"advance_seconds", 60}}).status, 200);
  // Moving the clock changes the status only in the marketplace; the grid needs another update to
  // see it.
  QTest::mouseClick(tab()->updateButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] {
    const int row = shownRowOf(id);
    return row >= 0 && !grid()->isLoading() && grid()->shownRow(row).value("status").text() == "Deployed";
  }, 15000));
  EXPECT_EQ(shownRowColour(shownRowOf(id)), OrdersScreen::kDeployed);
}

}  // namespace
