// The "Worker list" tab and "Create 10 workers" of the Flash bid tab, driven through the real
// program against the demo marketplace (and its HiveOS) started in-process: what the user sees,
// what is stored, and what each failure leaves.

#include "app/blocs/theme_bloc.h"
#include "app/service_registry.h"
#include "infrastructure/repositories/hiveos_workers_repository.h"
#include "infrastructure/storage/preferences_store.h"
#include "infrastructure/services/settings_service.h"
#include "presentation/elements/notices.h"
#include "presentation/grid/data_grid.h"
#include "presentation/grid/grid_table_model.h"
#include "presentation/grid/grid_table_view.h"
#include "presentation/screens/flashbid/flashbid_screen.h"
#include "presentation/screens/flashbid/flashbid_servers_screen.h"
#include "presentation/screens/flashbid/worker_creation.h"
#include "presentation/screens/home_screen.h"
#include "presentation/screens/worker_list/delete_worker_dialog.h"
#include "presentation/screens/worker_list/workerlist_page.h"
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

using test_support::await;
using test_support::waitUntil;
namespace json = boost::json;

namespace {

// Drives worker creation, listing and deletion through the running program, with a demo
// marketplace and its HiveOS answering in the same process. Credentials are put in the store
// before the app starts; the tests then switch tabs, click real widgets and compare three places:
// the grid, the stored preferences and the requests or workers on the demo side. The grid and the
// store can differ until the page is refreshed, and several tests rely on that. Log lines are
// captured for the whole run, so that passwords can be searched for in them.
constexpr int kFlashbidTab = 1;
constexpr int kWorkerListTab = 2;

class WorkerListTest : public ::testing::Test {
 protected:
  demo_market_test::Harness market{demo_market_test::testSettings(60)};
  AppHarness app{QString::fromStdString(market.url())};

  void SetUp() override {
    // Capture begins before the app exists, so lines from its start are included.
    test_support::log_capture::start();
    auto store = app.config().open();
    await(test_support::storeCredential(*store, "auth_token", QString::fromStdString(market.signIn()), app.marketUrl()));
    await(test_support::storeCredential(*store, "userAuthKey", QString::fromStdString(market.market().settings().plain.apiKey), app.marketUrl()));
    await(test_support::storeCredential(*store, "hiveKey", QString::fromStdString(market.market().settings().hiveToken), app.marketUrl()));
    // The farm id goes in as a plain preference, unlike the three credentials above. Creation
    // needs it: without it the user gets the settings-missing notice.
    await(store->setString("farmId", QString::number(market.market().settings().farmId)));
  }
  void TearDown() override {
    // The app stops first, so that what it logs while closing is still captured.
    app.stop();
    test_support::log_capture::stop();
  }

  // Credentials stored before the program starts, as an earlier run left them (passwords in the keyring).
  void storeBeforeStart(QList<WorkerCredentials> credentials) {
    auto store = app.config().open();
    SettingsService settings(*store);
    // The wait ends the write before the settings and the store leave scope, so the app finds the
    // credentials when it starts.
    await(WorkersRepository(nullptr, settings, *store).appendCredentials(std::move(credentials)));
  }

  HomeScreen* home() const { return qobject_cast<HomeScreen*>(app.currentScreen()); }
  // Null when there is no home screen or another tab is current, so a test must open the tab
  // before it uses the page.
  WorkerlistPage* page() const { return home() ? qobject_cast<WorkerlistPage*>(home()->currentPage()) : nullptr; }
  FlashbidServersScreen* flashbid() const {
    auto* tab = home() ? qobject_cast<FlashbidScreen*>(home()->currentPage()) : nullptr;
    return tab ? tab->serversScreen() : nullptr;
  }
  // This is the running program's own store, so it needs a started app. Before the start, tests
  // open one through app.config() instead.
  PreferencesStore& store() { return *app.runtime().store; }
  WorkersRepository& workers() { return ServiceRegistry::instance().get<WorkersRepository>(); }
  // The marker keeps a missing key apart from a key that holds an empty text.
  QString storedText() { return store().getString("workers_credentials").value_or("<absent>"); }

  void openWorkerList() {
    home()->tabBar()->setCurrentIndex(kWorkerListTab);
    ASSERT_NE(page(), nullptr);
    // Without this wait a test could count rows before the first load has filled the grid.
    ASSERT_TRUE(waitUntil([&] { return page()->firstLoadDone(); }));
  }
  void openFlashbid() {
    home()->tabBar()->setCurrentIndex(kFlashbidTab);
    ASSERT_NE(flashbid(), nullptr);
  }
  QStringList column(const QString& field) const {
    QStringList out;
    // Reads the rows as shown, from top to bottom, so the result depends on the grid's current
    // order and filter.
    for (int r = 0; r < page()->grid()->shownRowCount(); ++r) out << page()->grid()->cellText(r, field);
    return out;
  }
  void rightClick(int shownRow) {
    auto* grid = page()->grid();
    auto* view = grid->view(GridFrozen::None);
    const QRect rect = view->visualRect(grid->model()->index(shownRow, 0));
    // visualRect gives viewport coordinates, so the click goes to the viewport and not to the view
    // itself.
    QTest::mouseClick(view->viewport(), Qt::RightButton, {}, rect.center());
  }
  DeleteWorkerDialog* waitForDialog() {
    // The result of the wait is dropped, so callers must check the pointer: it is null when no
    // dialog came up.
    waitUntil([&] { return page()->deleteDialog() && page()->deleteDialog()->isVisible(); });
    return page()->deleteDialog();
  }
  // Presses "Create 10 workers" and gives the notice it ends with.
  QString pressCreate() {
    QTest::mouseClick(flashbid()->workersButton(), Qt::LeftButton);
    QString shown;
    waitUntil([&] {
      // A creation can pass through interim notices. Those that begin with "HiveOS " and end in
      // "checking…" are skipped; another "HiveOS " notice, or one of the three fixed texts, ends
      // the wait.
      for (const QString& text : notices::all(app.window()))
        if (text == worker_creation::kSaved || text == worker_creation::kFailed || text == worker_creation::kSettingsMissing ||
            (text.startsWith("HiveOS ") && !text.endsWith(QStringLiteral("checking…"))))
          shown = text;
      return !shown.isEmpty();
    }, 15000);
    // Empty when no final notice came within 15 seconds, which then fails the caller's comparison.
    return shown;
  }
  std::size_t hiveCreations() {
    std::size_t n = 0;
    // The comparison adds 1 for each recorded request to the creation path and 0 for the others,
    // whatever the answer was.
    for (const auto& r : market.market().requests().entries()) n += r.path == market.hivePath("/workers/multi");
    return n;
  }
};

TEST_F(WorkerListTest, ThePageListsTheStoredCredentialsWithTheirKeyringPasswords) {
  // The fields are id, name, password and rented server; an empty last field means the worker is
  // free.
  storeBeforeStart({{"123456", "rig-001", "pw-one", ""}, {"123457", "rig-002", "pw-two", "4321"}});
  app.start();
  openWorkerList();
  QStringList titles;
  for (const auto& c : page()->grid()->allColumns()) titles << c.title;
  EXPECT_EQ(titles.join(","), "ID,Name,Password,Rented Server");
  EXPECT_EQ(page()->grid()->columnWidth("id"), 120);
  EXPECT_FALSE(page()->grid()->columnFilterVisible());
  EXPECT_EQ(page()->grid()->selectionMode(), GridSelectionMode::Single);
  EXPECT_EQ(page()->refreshButton()->toolTip(), "Refresh Worklist");
  EXPECT_EQ(page()->refreshButton()->accessibleName(), "Refresh Worklist");
  EXPECT_EQ(column("id"), (QStringList{"123456", "123457"}));
  EXPECT_EQ(column("password"), (QStringList{"pw-one", "pw-two"}));
  EXPECT_EQ(column("rentedServer"), (QStringList{"", "4321"}));
  // The password shows in the grid but must not be in the configuration file.
  EXPECT_FALSE(app.config().fileText().contains("pw-one"));

  // A left click only moves the current cell.
  auto* view = page()->grid()->view(GridFrozen::None);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(page()->grid()->model()->index(1, 1)).center());
  EXPECT_EQ(page()->grid()->currentRow(), 1);
  EXPECT_EQ(page()->deleteDialog(), nullptr);
  EXPECT_EQ(page()->grid()->shownRowCount(), 2);

  app.screenshot("worker-list-light");
  app.runtime().themeBloc->add(ToggleThemeEvent{});
  // The theme event takes effect later, so the dark screenshot waits until the grid's own
  // configuration has changed.
  ASSERT_TRUE(waitUntil([&] { return page()->grid()->config().isDarkTheme; }));
  app.screenshot("worker-list-dark");
}

TEST_F(WorkerListTest, CreateTenWorkersThenRefreshShowsThemFree) {
  app.start();
  openWorkerList();
  EXPECT_EQ(page()->grid()->shownRowCount(), 0);
  openFlashbid();
  EXPECT_EQ(flashbid()->workersButton()->accessibleName(), "Create 10 workers");
  EXPECT_EQ(pressCreate(), worker_creation::kSaved);
  openWorkerList();
  ASSERT_EQ(page()->grid()->shownRowCount(), 10);
  const json::array made = market.get(market.hivePath("/workers"), market.hiveAuth()).at("data").as_array();
  const QStringList ids = column("id");
  const QStringList passwords = column("password");
  for (int i = 0; i < 10; ++i) {
    // The new workers are the last ten the demo HiveOS lists. With 12 in the list, i = 0 reads
    // index 2 and i = 9 reads index 11, in the same order as the grid rows.
    const auto& w = made[made.size() - 10 + std::size_t(i)].as_object();
    EXPECT_EQ(ids[i], QString::number(w.at("id").as_int64()));
    EXPECT_EQ(passwords[i].toStdString(), std::string(w.at("password").as_string()));
  }
  EXPECT_EQ(column("rentedServer"), QStringList(10, QString()));

  // Added behind the page's back, shown after "Refresh Worklist".
  await(workers().appendCredentials({{"5", "late", "pw-late", ""}}));
  // Still ten: writing to the repository does not update an open page.
  EXPECT_EQ(page()->grid()->shownRowCount(), 10);
  QTest::mouseClick(page()->refreshButton(), Qt::LeftButton);
  // Read straight after the click, with no wait, so the refresh has to fill the grid before the
  // click returns.
  EXPECT_EQ(page()->grid()->shownRowCount(), 11);
  // Checks the passwords HiveOS generated in this run, first against the captured log and then
  // against the configuration file.
  for (const QString& line : test_support::log_capture::lines())
    for (const QString& password : passwords) EXPECT_FALSE(line.contains(password)) << line.toStdString();
  for (const QString& password : passwords) EXPECT_FALSE(app.config().fileText().contains(password.toUtf8()));
}

TEST_F(WorkerListTest, EveryFailedCreationSaysSoAndStoresNothing) {
  storeBeforeStart({{"1", "kept", "pw-kept", "77"}});
  app.start();
  openFlashbid();
  // Holds the credential stored before the start, so the comparison after each case shows that
  // nothing was added and nothing was lost.
  const QString before = storedText();
  // A worker whose "vpn" is null, which makes the reply unreadable to the program. Its password
  // "pw-X" travels in that reply, which gives the log check at the end something to look for.
  json::object worker{{"id", 9},           {"farm_id", 1},       {"platform", 1},    {"name", "n"},
                      {"active", false},   {"created_at", 1},    {"tag_ids", nullptr}, {"password", "pw-X"},
                      {"vpn", nullptr},    {"needs_upgrade", false}, {"migrated", false}, {"stats", json::object{{"online", true}}}};
  struct Case {
    const char* name;
    sim::FaultRule rule;
    // The default suits the plain refusals; the two cases with an unclear outcome name the notice
    // that follows the look at the farm.
    QString notice = worker_creation::kFailed;
  };
  const std::string path = market.hivePath("/workers/multi");
  std::vector<Case> cases(4);
  // An answer of 200 that cannot be read, or none, may mean HiveOS made the workers: the farm
  // tells, and here it made none (the fault answered instead of it).
  cases[0] = {"HiveOS 401", {}};
  cases[0].rule.status = 401;
  cases[0].rule.body = R"({"code":401,"message":"Unauthenticated."})";
  cases[1] = {"HiveOS 500", {}};
  cases[1].rule.status = 500;
  cases[2] = {"vpn null", {}, "HiveOS did not create the workers."};
  cases[2].rule.status = 200;
  cases[2].rule.body = json_text::write(json::object{{"data", json::array{worker}}});
  cases[3] = {"dropped connection", {}, "HiveOS did not create the workers."};
  cases[3].rule.drop = true;
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.rule.path = path;
    market.market().faults().add(c.rule);
    EXPECT_EQ(pressCreate(), c.notice);
    // Cleared before the next round, so that one case's fault cannot answer for another's.
    market.market().faults().clear();
    EXPECT_EQ(storedText(), before);
    // The notice must be gone before the next press, because pressCreate would otherwise take the
    // old text for the new result.
    ASSERT_TRUE(waitUntil([&] { return notices::all(app.window()).isEmpty(); }, 30000));
  }
  EXPECT_EQ(workers().getSavedCredentials().front().password, "pw-kept");
  for (const QString& line : test_support::log_capture::lines()) EXPECT_FALSE(line.contains("pw-X")) << line.toStdString();
}

TEST_F(WorkerListTest, WithoutTheHiveSettingsTheUserIsToldWhatToFillIn) {
  {
    // The block closes this store before the app starts.
    auto store = app.config().open();
    await(store->remove("farmId"));
  }
  app.start();
  openFlashbid();
  EXPECT_EQ(pressCreate(), worker_creation::kSettingsMissing);
  EXPECT_EQ(hiveCreations(), 0u) << "nothing goes to HiveOS";
  // The key must not even be created, which is stricter than an empty list.
  EXPECT_FALSE(store().contains("workers_credentials"));
}

TEST_F(WorkerListTest, LeavingTheTabWhileHiveAnswersStillStoresAndTells) {
  app.start();
  openFlashbid();
  sim::FaultRule slow;
  slow.path = market.hivePath("/workers/multi");
  // The answer is held back for 800 ms, so the tab change below happens while the request is still
  // open.
  slow.delayMs = 800;
  market.market().faults().add(slow);
  QTest::mouseClick(flashbid()->workersButton(), Qt::LeftButton);
  openWorkerList();  // the Flash bid screen is gone now
  ASSERT_TRUE(waitUntil([&] { return notices::all(app.window()).contains(worker_creation::kSaved); }, 15000));
  // The page may have loaded before the credentials were stored, so it is refreshed before its
  // rows are counted.
  QTest::mouseClick(page()->refreshButton(), Qt::LeftButton);
  EXPECT_EQ(page()->grid()->shownRowCount(), 10);
}

TEST_F(WorkerListTest, RightClickAsksThenDeletesEveryCredentialOfThatId) {
  // The first and third entries share an id but differ in name and password, so deleting through
  // row 0 must remove both and leave only "7".
  storeBeforeStart({{"123456", "a", "pw-a", ""}, {"7", "b", "pw-b", ""}, {"123456", "c", "pw-c", "12"}});
  app.start();
  openWorkerList();
  rightClick(0);
  DeleteWorkerDialog* dialog = waitForDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->windowTitle(), "Delete Worker");
  EXPECT_EQ(dialog->question()->text(), "Are you sure you want to delete worker 123456?");
  EXPECT_EQ(dialog->cancelButton()->accessibleName(), "Cancel");
  EXPECT_EQ(dialog->deleteButton()->accessibleName(), "Delete");
  app.screenshot("worker-list-delete", dialog);
  QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return page()->deleteDialog() == nullptr; }));
  // Cancel closes the dialog and leaves all three credentials stored.
  EXPECT_EQ(workers().getSavedCredentials().size(), 3);

  rightClick(0);
  dialog = waitForDialog();
  ASSERT_NE(dialog, nullptr);
  QTest::mouseClick(dialog->deleteButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return page()->deleteDialog() == nullptr; }));
  EXPECT_EQ(column("id"), QStringList{"7"});
  // Read from the repository as well as the grid, to show that the deletion reached the storage.
  const auto left = workers().getSavedCredentials();
  ASSERT_EQ(left.size(), 1);
  EXPECT_EQ(left[0].password, "pw-b") << "the remaining worker keeps its password";
}

TEST_F(WorkerListTest, UnreadableCredentialsKeepTheRowsAndAFailedDeletionKeepsTheDialog) {
  storeBeforeStart({{"1", "a", "pw-a", ""}, {"2", "b", "pw-b", ""}});
  app.start();
  openWorkerList();
  ASSERT_EQ(page()->grid()->shownRowCount(), 2);
  // An entry with an empty name and password, which the repository cannot read as a credential. It
  // is written directly to the store while the page still shows two good rows.
  const QString broken = R"([{"id":"1","name":"","password":""}])";
  await(store().setString("workers_credentials", broken));
  QTest::mouseClick(page()->refreshButton(), Qt::LeftButton);
  EXPECT_EQ(column("id"), (QStringList{"1", "2"})) << "the rows shown before stay";
  EXPECT_TRUE(notices::all(app.window()).isEmpty()) << "no notice";

  // The rows on screen still allow a deletion to be asked for, though the stored text can no
  // longer be read, so the deletion itself fails.
  rightClick(1);
  DeleteWorkerDialog* dialog = waitForDialog();
  ASSERT_NE(dialog, nullptr);
  QTest::mouseClick(dialog->deleteButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return dialog->errorLabel()->isVisible(); }));
  EXPECT_TRUE(dialog->errorLabel()->text().startsWith("Exception: Error deleting credential: ")) << dialog->errorLabel()->text().toStdString();
  EXPECT_TRUE(dialog->isVisible()) << "the dialog stays";
  // The button is usable again after the error, so the user can retry without reopening the
  // dialog.
  EXPECT_TRUE(dialog->deleteButton()->isEnabled());
  // A failed deletion must not rewrite the stored text, even though that text is unreadable.
  EXPECT_EQ(storedText(), broken);
  EXPECT_EQ(page()->grid()->shownRowCount(), 2);
  QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return page()->deleteDialog() == nullptr; }));

  // Unreadable from the start: an empty grid, no notice.
  home()->tabBar()->setCurrentIndex(kFlashbidTab);
  // Coming back loads the list anew, with no earlier rows to keep, so the grid is empty where the
  // refresh above left two rows.
  openWorkerList();
  EXPECT_EQ(page()->grid()->shownRowCount(), 0);
}

}  // namespace
