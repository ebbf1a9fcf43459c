// Every remote call of the program, made through the screen or action that makes it, under every
// kind of network and reply fault the demo marketplace can script: what the program tells (the
// text shown or the log line written), what it keeps (the rows shown before, the preferences file)
// and that every call ends. The result is printed as a matrix of calls and faults.

#include "infrastructure/net/api_client.h"
#include "infrastructure/net/endpoints.h"
#include "infrastructure/storage/preferences_store.h"
#include "presentation/components/brand_line_edit.h"
#include "presentation/components/code_field.h"
#include "presentation/components/form_choice_field.h"
#include "presentation/components/form_fields.h"
#include "presentation/components/form_text_field.h"
#include "presentation/components/oc_parameter_field.h"
#include "presentation/components/oc_parameters.h"
#include "presentation/components/load_state_panel.h"
#include "presentation/elements/buttons/button_primary.h"
#include "presentation/elements/notices.h"
#include "presentation/elements/notification_snackbar.h"
#include "presentation/grid/data_grid.h"
#include "presentation/grid/grid_table_model.h"
#include "presentation/grid/grid_table_view.h"
#include "presentation/screens/flashbid/flashbid_screen.h"
#include "presentation/screens/flashbid/flashbid_servers_screen.h"
#include "presentation/screens/flashbid/order_dialog.h"
#include "presentation/screens/flashbid/worker_creation.h"
#include "presentation/screens/home_screen.h"
#include "presentation/screens/login_screen.h"
#include "presentation/screens/two_step_auth_screen.h"
#include "presentation/screens/gpu_tab/add_order_dialog.h"
#include "presentation/screens/gpu_tab/main_tab.h"
#include "presentation/screens/gpu_tab/order_action_dialog.h"
#include "presentation/screens/gpu_tab/orders_screen.h"
#include "presentation/screens/gpu_tab/servers_screen.h"
#include "presentation/screens/marlo/cancel_offer_dialog.h"
#include "presentation/screens/marlo/offers_screen.h"
#include "presentation/screens/marlo/rent_coins_dialog.h"
#include "presentation/screens/marlo/user_offers_screen.h"
#include "support/app_harness.h"
#include "support/demo_market_harness.h"
#include "support/log_capture.h"
#include "support/stored_credentials.h"
#include "support/qt_wait.h"
#include "support/test_peer.h"
#include "infrastructure/repositories/hiveos_workers_repository.h"
#include "app/service_registry.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <algorithm>
#include <functional>
#include <iostream>
#include <map>
#include <set>

using test_support::await;
using test_support::waitUntil;
namespace json = boost::json;

namespace {

constexpr std::size_t kServers = 60;
constexpr int kFlashbidTab = 1;
constexpr int kMarloTab = 3;
// Short enough that the time-out cells end fast, long enough for a loaded 2-core machine to
// answer the other cells.
constexpr auto kTimeout = std::chrono::milliseconds(1000);
constexpr auto kConnectTimeout = std::chrono::milliseconds(5000);
// Well above what any reply of this small marketplace needs, well below the oversized reply.
constexpr qint64 kMaxBody = qint64(2) << 20;
// Every cell ends within this, or it counts as a hang.
constexpr int kCellDeadlineMs = 8000;

enum class Fault {
  Refused,
  NoReply,
  Stalled,
  DroppedMidBody,
  Status401,
  Status403,
  Status404,
  Status500Text,
  Status500Json,
  Malformed,
  WrongType,
  Truncated,
  TooLarge,
  Redirect,
  // The marketplace acts, then the connection is lost before a byte of its answer. Only for the
  // calls that change state: a read sent again is harmless.
  ActedThenLost,
};
const std::vector<std::pair<Fault, const char*>> kFaults = {
    {Fault::Refused, "refused"},     {Fault::NoReply, "no reply"},      {Fault::Stalled, "stalled"},
    {Fault::DroppedMidBody, "cut"},  {Fault::Status401, "401"},         {Fault::Status403, "403"},
    {Fault::Status404, "404"},       {Fault::Status500Text, "500 text"}, {Fault::Status500Json, "500 json"},
    {Fault::Malformed, "malformed"}, {Fault::WrongType, "wrong type"},  {Fault::Truncated, "truncated"},
    {Fault::TooLarge, "too large"},  {Fault::Redirect, "redirect"},     {Fault::ActedThenLost, "acted, lost"},
};

// After these, a call that changes state may have reached the marketplace: the program reads the
// state again and tells what it found (here: not done, as the fault answered instead of the
// marketplace; done, for the answer lost after the marketplace acted).
bool answerLost(Fault fault) {
  switch (fault) {
    case Fault::NoReply:
    case Fault::Stalled:
    case Fault::DroppedMidBody:
    case Fault::Malformed:
    case Fault::WrongType:
    case Fault::Truncated:
    case Fault::TooLarge:
    case Fault::ActedThenLost: return true;
    default: return false;
  }
}

const char* k500Text = "Internal Server Error: the database is down";
const char* k500Json = R"({"error":"the database is down"})";

// What the program's own text says for each fault, whatever call it hit: the part of the
// message that names the failure. A reply cut short is named by Qt ("Connection closed") when
// the close arrives on its own, and by the client's length check when the close arrives with the
// last bytes, and so ends the reply without an error; which of the two happens is up to timing.
QRegularExpression transportDetail(Fault fault) {
  const auto text = [](const char* literal) {
    return QRegularExpression(QRegularExpression::escape(QString::fromUtf8(literal)));
  };
  switch (fault) {
    case Fault::Refused: return text("Connection refused");
    case Fault::NoReply:
    case Fault::Stalled: return text("nothing arrived for 1 s");
    case Fault::DroppedMidBody:
      return QRegularExpression("HttpException: (Connection closed|the connection broke off after \\d+ of \\d+ bytes)");
    case Fault::Status401: return text("the server answered with status 401");
    case Fault::Status403: return text("the server answered with status 403");
    case Fault::Status404: return text("the server answered with status 404");
    case Fault::Status500Text:
    case Fault::Status500Json: return text("the server answered with status 500");
    case Fault::Malformed:
    case Fault::Truncated: return text("not valid JSON");
    case Fault::TooLarge: return text("the reply is larger than 2 MB, the most this program takes");
    case Fault::Redirect: return text("the server sent the request on to another scheme, host or port; such redirects are not followed");
    case Fault::WrongType:
    case Fault::ActedThenLost: break;
  }
  return {};
}

// The sign-in screen shows one of the described notices for each kind of failure.
QString signInNotice(Fault fault) {
  switch (fault) {
    case Fault::NoReply:
    case Fault::Stalled: return "time out, try again late";
    case Fault::Status401: return "user unauthorized, try again later";
    case Fault::Status403: return "forbidden request. try again later";
    case Fault::Status404: return "url not found, try again later";
    case Fault::Status500Text: return k500Text;
    case Fault::Status500Json: return "the database is down";
    default: return "some thing went wrong, try again later";
  }
}

struct Outcome {
  bool ended = false;      // the call ended and its loading state stopped within the deadline
  QString message;         // what the program told about this call
  int rowsBefore = -1, rowsAfter = -1;  // -1: not a feed
  bool preferencesKept = true;
  QString extra;  // anything else that went wrong in the cell
  QStringList log;  // every log line the cell wrote
};

class FaultMatrixTest;

struct Call {
  std::string name;
  std::string path;  // where the fault goes
  // Opens the screen and waits until what it shows is loaded (nothing for calls with their own start).
  std::function<void(FaultMatrixTest&)> prepare;
  // Makes the call and waits until it ends: fills in the outcome.
  std::function<void(FaultMatrixTest&, Fault, Outcome&)> run;
  // The message expected for the fault (checked whole when `exact`, else by its start and its detail).
  std::function<QString(Fault)> expectedStart;
  std::function<bool(Fault)> exact = [](Fault) { return false; };
  // The reply the call gets when nothing goes wrong, for the cells that change or cut it.
  std::function<std::string(FaultMatrixTest&)> realReply;
  // The real reply with one field of another type, and what the program says about that.
  std::function<std::string(const std::string&)> wrongTyped;
  QString wrongTypeDetail;
  // How the call meets a marketplace that is not there, when switching every address to a dead
  // port would stop an earlier call instead.
  std::function<void(FaultMatrixTest&)> refuse;
  // For a call that changes state: what the person is told after its answer was lost (the start
  // of it), with `acted` telling whether the marketplace had acted. None for a read.
  std::function<QString(FaultMatrixTest&, bool acted)> lostAnswer;
  // The preferences file changes when the marketplace acted (workers kept, a worker bound).
  bool actingChangesPreferences = false;
};

std::string mutate(const std::string& body, const std::function<void(json::object&)>& change) {
  json::value v = json::parse(body);
  change(v.as_object());
  return json::serialize(v);
}

class FaultMatrixTest : public ::testing::Test {
 public:
  demo_market_test::Harness market{demo_market_test::testSettings(kServers)};
  TestPeer otherOrigin;  // where the redirects point: it must never be asked
  std::string token;
  int deadPort = 0;
  std::unique_ptr<AppHarness> app;

  static void SetUpTestSuite() {
    // No fault of the matrix keeps a connection from being made, so the connect time-out is
    // not under test: it is kept well clear of a slow start (a sanitizer build on a busy
    // machine holds the event loop past a second while the program starts).
    ApiClient::setDefaultConnectTimeout(kConnectTimeout);
    ApiClient::setDefaultIdleTimeout(kTimeout);
    ApiClient::setDefaultMaxBodyBytes(kMaxBody);
  }
  static void TearDownTestSuite() {
    const HttpClient::Options plain;
    ApiClient::setDefaultConnectTimeout(plain.connectTimeout);
    ApiClient::setDefaultIdleTimeout(plain.idleTimeout);
    ApiClient::setDefaultMaxBodyBytes(plain.maxBodyBytes);
  }
  void SetUp() override {
    test_support::log_capture::start();
    token = market.signIn();
    {
      TestPeer gone;
      deadPort = gone.port();
    }
  }
  void TearDown() override {
    if (app) app->stop();
    app.reset();
    Endpoints::setCurrent(Endpoints::forMarketUrl(marketUrl()));
    test_support::log_capture::stop();
  }

  QString marketUrl() const { return QString::fromStdString(market.url()); }
  QString deadUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(deadPort); }

  // A fresh program over a fresh configuration, signed in or not.
  void startApp(const QString& url, bool signedIn) {
    if (app) app->stop();
    app = std::make_unique<AppHarness>(url);
    if (signedIn) {
      auto store = app->config().open();
      await(test_support::storeCredential(*store, "auth_token", QString::fromStdString(token), url));
      await(test_support::storeCredential(*store, "userAuthKey", QString::fromStdString(market.market().settings().plain.apiKey), url));
      await(test_support::storeCredential(*store, "hiveKey", QString::fromStdString(market.market().settings().hiveToken), url));
      await(store->setString("farmId", QString::number(market.market().settings().farmId)));
    }
    app->start();
  }
  // The one signed-in program most cells share, started when missing.
  void ensureSignedInApp() {
    if (!app || !home()) startApp(marketUrl(), true);
  }

  HomeScreen* home() const { return app ? qobject_cast<HomeScreen*>(app->currentScreen()) : nullptr; }
  LoginScreen* login() const { return app ? qobject_cast<LoginScreen*>(app->currentScreen()) : nullptr; }
  MainTab* mainTab() const { return home() ? qobject_cast<MainTab*>(home()->currentPage()) : nullptr; }
  OrdersScreen* orders() const { return mainTab() ? mainTab()->ordersScreen() : nullptr; }
  ServersScreen* servers() const { return mainTab() ? mainTab()->serversScreen() : nullptr; }
  OffersScreen* offers() const { return home() ? qobject_cast<OffersScreen*>(home()->currentPage()) : nullptr; }
  UserOffersScreen* userOffers() const { return offers() ? offers()->userOffers() : nullptr; }
  FlashbidServersScreen* flashbid() const {
    auto* page = home() ? qobject_cast<FlashbidScreen*>(home()->currentPage()) : nullptr;
    return page ? page->serversScreen() : nullptr;
  }
  TwoStepAuthScreen* codeScreen() const { return app ? qobject_cast<TwoStepAuthScreen*>(app->currentScreen()) : nullptr; }

  void showTab(int index) {
    if (home()->tabBar()->currentIndex() != index) home()->tabBar()->setCurrentIndex(index);
  }

  // Puts the fault in place for the next request to the call's path.
  void inject(const Call& call, Fault fault) {
    sim::FaultRule rule;
    rule.path = call.path;
    // Every fault answers with a scripted reply, so the marketplace's own state never changes
    // and the cells stay independent. Until cleared: the network layer sends a request again
    // once after some lost connections.
    rule.remaining = -1;
    auto real = [&] { return call.realReply(*this); };
    switch (fault) {
      case Fault::Refused:
        if (call.refuse) call.refuse(*this);
        else Endpoints::setCurrent(Endpoints::forMarketUrl(deadUrl()));
        return;
      case Fault::NoReply:
        rule.status = 200;
        rule.body = real();
        rule.delayMs = 3 * static_cast<int>(kTimeout.count());
        break;
      case Fault::Stalled:
        rule.status = 200;
        rule.body = real();
        rule.stallAfterBytes = 5;
        rule.stallMs = 5 * static_cast<int>(kTimeout.count());
        break;
      case Fault::DroppedMidBody:
        rule.status = 200;
        rule.body = real();
        rule.dropAfterBytes = 5;
        break;
      case Fault::Status401:
      case Fault::Status403:
      case Fault::Status404:
        rule.status = fault == Fault::Status401 ? 401 : fault == Fault::Status403 ? 403 : 404;
        rule.body = fault == Fault::Status401 ? R"({"error":"Unauthorized"})"
                    : fault == Fault::Status403 ? R"({"error":"Forbidden"})"
                                                : R"({"error":"Not found"})";
        break;
      case Fault::Status500Text:
        rule.status = 500;
        rule.body = k500Text;
        rule.contentType = "text/plain";
        break;
      case Fault::Status500Json:
        rule.status = 500;
        rule.body = k500Json;
        break;
      case Fault::Malformed:
        rule.status = 200;
        rule.body = R"({"status":"ok","token":)";
        break;
      case Fault::WrongType:
        rule.status = 200;
        rule.body = call.wrongTyped(real());
        break;
      case Fault::Truncated: {
        const std::string whole = real();
        rule.status = 200;
        rule.body = whole.substr(0, whole.size() / 2);  // sent with the Content-Length of this half
        break;
      }
      case Fault::TooLarge:
        rule.status = 200;
        rule.body = R"({"status":"ok","padding":")" + std::string(static_cast<std::size_t>(kMaxBody) + 4096, 'x') + "\"}";
        break;
      case Fault::Redirect:
        rule.status = 307;
        rule.body = "";
        rule.location = otherOrigin.baseUrl().toStdString() + call.path;
        break;
      case Fault::ActedThenLost:
        // Once, on the call itself (a read on the same path, as HiveOS's list, goes through).
        rule.dropAfterActing = true;
        rule.method = "POST";
        rule.remaining = 1;
        break;
    }
    market.market().faults().add(rule);
  }
  void clearFault() {
    market.market().faults().clear();
    Endpoints::setCurrent(Endpoints::forMarketUrl(marketUrl()));
  }

  // Log lines written since `mark` that start with `start`.
  static QStringList linesSince(int mark, const QString& start) {
    QStringList out;
    const QStringList all = test_support::log_capture::lines();
    for (int i = mark; i < all.size(); ++i)
      if (all[i].startsWith(start)) out << all[i];
    return out;
  }
  static int logMark() { return test_support::log_capture::lines().size(); }
  QByteArray preferences() const { return app ? app->config().fileText() : QByteArray(); }

  // The order dialog of a free server, chosen in the servers grid, with an image, its generated
  // secrets and a currency: ready to be sent. Kept open from cell to cell.
  AddOrderDialog* orderDialogFilledIn() {
    if (auto* open = qobject_cast<AddOrderDialog*>(servers()->orderDialog()); open && open->isVisible()) return open;
    const json::object server = demo_market_test::freeServer(market, token);
    DataGrid* grid = servers()->grid();
    int row = -1;
    for (int r = 0; r < grid->shownRowCount() && row < 0; ++r)
      if (grid->shownRow(r).value("rig_id").textForm() == QString::number(server.at("id").as_int64())) row = r;
    if (row < 0) return nullptr;
    grid->setCurrentCell(row, "rig_id");
    QTest::keyClick(grid->view(GridFrozen::None), Qt::Key_Return);
    waitUntil([&] { return servers()->orderDialog() && servers()->orderDialog()->isVisible(); });
    auto* dialog = qobject_cast<AddOrderDialog*>(servers()->orderDialog());
    if (!dialog) return nullptr;
    const auto choose = [](FormChoiceField* field, const QString& value) {
      const int index = field->box()->findData(value);
      field->box()->setCurrentIndex(index);
      Q_EMIT field->box()->activated(index);
    };
    choose(dialog->imageField(), "ormixlabs/jupyter:ubuntu24.04-v2");
    QTest::mouseClick(dialog->section()->textField("jupyter_token")->generateButton(), Qt::LeftButton);
    QTest::mouseClick(dialog->section()->textField("ssh_password")->generateButton(), Qt::LeftButton);
    choose(dialog->currencyField(), "ORMIX-Blockchain");
    return dialog;
  }

  // One server open for bidding picked in the spot-auction grid, and one free worker to bind it to.
  void pickFreeRigAndStoreAWorker() {
    if (flashbid()->selectedRows().size() == 1) return;
    auto& workers = ServiceRegistry::instance().get<WorkersRepository>();
    if (workers.getSavedCredentials().isEmpty()) {
      WorkerCredentials w;
      w.id = "5001";
      w.name = "worker-1";
      w.password = "rig-pass-1";
      await(workers.appendCredentials({w}));
    }
    const sim::DemoAccount& account = market.market().settings().plain;
    const json::object shot = market.snapshot(account.apiKey);
    QString rig;
    for (const auto& [key, value] : shot) {
      const auto& s = value.as_object();
      if (!demo_market_test::openForBidding(s) || s.at("gpus").as_array().empty()) continue;
      if (s.at("host").as_int64() == account.userId || s.at("gpus").as_array().at(0).at("pl").as_array().size() != 2) continue;
      rig = QString::fromStdString(std::string(key));
      break;
    }
    DataGrid* grid = flashbid()->grid();
    for (int r = 0; r < grid->shownRowCount(); ++r)
      if (grid->shownRow(r).value("rig_id").textForm() == rig) {
        grid->setCurrentCell(r, "rig_id");
        auto* view = grid->view(GridFrozen::None);
        const QRect rowRect = view->visualRect(grid->model()->index(r, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(30, rowRect.center().y()));
        break;
      }
    ASSERT_EQ(flashbid()->selectedRows().size(), 1u) << rig.toStdString();
  }
};

// --- the calls ---------------------------------------------------------------------------------

// A feed on the GPU tab reloaded by "Update all": the line its failure writes to the log, the rows kept.
void reloadFeed(FaultMatrixTest& t, Outcome& out, const std::function<DataGrid*()>& grid, QAbstractButton* update,
                const QString& line) {
  out.rowsBefore = grid()->totalRowCount();
  const QByteArray prefsBefore = t.preferences();
  const int mark = FaultMatrixTest::logMark();
  QTest::mouseClick(update, Qt::LeftButton);
  waitUntil([&] { return !FaultMatrixTest::linesSince(mark, line).isEmpty() && !grid()->isLoading(); }, kCellDeadlineMs);
  out.ended = !grid()->isLoading();
  const QStringList lines = FaultMatrixTest::linesSince(mark, line);
  out.message = lines.isEmpty() ? QString() : lines.first();
  if (lines.size() > 1) out.extra = QStringLiteral("%1 lines for one reload").arg(lines.size());
  out.rowsAfter = grid()->totalRowCount();
  out.preferencesKept = t.preferences() == prefsBefore;
}
void reloadMainTabFeed(FaultMatrixTest& t, Outcome& out, const std::function<DataGrid*()>& grid, const QString& line) {
  reloadFeed(t, out, grid, t.mainTab()->updateButton(), line);
}

void prepareMainTab(FaultMatrixTest& t) {
  t.ensureSignedInApp();
  t.showTab(0);
  ASSERT_TRUE(waitUntil([&] {
    return t.orders() && t.servers() && t.orders()->firstLoadDone() && t.servers()->firstLoadDone() &&
           !t.orders()->grid()->isLoading() && !t.servers()->grid()->isLoading();
  }, 20000));
}

void prepareMarloTab(FaultMatrixTest& t) {
  t.ensureSignedInApp();
  t.showTab(kMarloTab);
  ASSERT_TRUE(waitUntil([&] {
    return t.offers() && t.userOffers() && !t.offers()->marketPanel()->isLoading() && !t.userOffers()->panel()->isLoading() &&
           !t.userOffers()->grid()->isLoading();
  }, 20000));
  // A failed cell leaves the market half on its failure panel: the next cell starts from the rows.
  if (t.offers()->marketPanel()->isFailed()) {
    QTest::mouseClick(t.offers()->marketPanel()->retryButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !t.offers()->marketPanel()->isLoading() && !t.offers()->marketPanel()->isFailed(); }, 20000));
  }
}

// The notices added to a window's queue since it held `before`. The queue only loses notices at
// its front and gains them at its back: what is left of `before` is the front of the queue now.
QStringList addedNotices(const QStringList& before, const QStringList& now) {
  for (int gone = 0; gone <= before.size(); ++gone) {
    const QStringList left = before.mid(gone);
    if (now.mid(0, left.size()) == left) return now.mid(left.size());
  }
  return now;
}

bool checking(const QString& notice) { return notice.endsWith(QStringLiteral("checking…")); }

// The outcome's notice: the first one added since `before` that is not the word that the state is
// being checked after a lost answer.
QString outcomeNotice(FaultMatrixTest& t, const QStringList& before) {
  QString shown;
  waitUntil([&] {
    for (const QString& notice : addedNotices(before, notices::all(t.app->window())))
      if (!checking(notice)) {
        shown = notice;
        return true;
      }
    return false;
  }, kCellDeadlineMs);
  return shown;
}

// The row action dialog of the first order, opened as a person does (Enter on a chosen row).
OrderActionDialog* actionDialog(FaultMatrixTest& t) {
  if (auto* open = t.orders()->actionDialog(); open && open->isVisible()) return open;
  DataGrid* grid = t.orders()->grid();
  if (grid->shownRowCount() == 0) return nullptr;
  grid->setCurrentCell(0, "id");
  QTest::keyClick(grid->view(GridFrozen::None), Qt::Key_Return);
  waitUntil([&] { return t.orders()->actionDialog() && t.orders()->actionDialog()->isVisible(); });
  return t.orders()->actionDialog();
}

// "Cancel Order" or "Reboot" in the row action dialog: the dialog's message, and the log line
// that holds the reason.
void orderAction(FaultMatrixTest& t, Outcome& out, bool reboot, const QString& logStart) {
  OrderActionDialog* dialog = actionDialog(t);
  if (!dialog) {
    out.extra = "no action dialog";
    return;
  }
  out.rowsBefore = t.orders()->grid()->totalRowCount();
  const QByteArray prefsBefore = t.preferences();
  const QStringList noticesBefore = notices::all(t.app->window());
  const int mark = FaultMatrixTest::logMark();
  QTest::mouseClick(reboot ? dialog->rebootButton() : dialog->cancelOrderButton(), Qt::LeftButton);
  out.ended = waitUntil([&] { return !t.orders()->actionDialog() || !t.orders()->actionDialog()->busy(); }, kCellDeadlineMs);
  if (!t.orders()->actionDialog()) {
    // Closed as after a success: the notice says what was done (the order gone from the rows).
    out.message = outcomeNotice(t, noticesBefore);
    out.rowsBefore = -1;
    out.preferencesKept = t.preferences() == prefsBefore;
    return;
  }
  const QStringList lines = FaultMatrixTest::linesSince(mark, logStart);
  out.message = dialog->message() + " | " + (lines.isEmpty() ? QString() : lines.first());
  if (!dialog->editButton()->isEnabled()) out.extra = "the dialog's buttons stay disabled";
  out.rowsAfter = t.orders()->grid()->totalRowCount();
  out.preferencesKept = t.preferences() == prefsBefore;
}

// A call the header makes as the home screen opens: a fresh start with the stored sign-in.
void startAndWatchHeader(FaultMatrixTest& t, Fault fault, Outcome& out, const QString& line) {
  if (t.app) t.app->stop();
  t.app = std::make_unique<AppHarness>(fault == Fault::Refused ? t.deadUrl() : t.marketUrl());
  {
    auto store = t.app->config().open();
    await(test_support::storeCredential(*store, "auth_token", QString::fromStdString(t.token), t.app->marketUrl()));
    // As a balances read stores it: the prices cell's start reads the balances too.
    await(store->setString("user_id", QString::number(t.market.market().settings().plain.userId)));
  }
  const QByteArray prefsBefore = t.preferences();
  const int mark = FaultMatrixTest::logMark();
  t.app->start();
  if (!t.home()) out.extra = "the start did not open the home screen";
  out.ended = waitUntil([&] { return !FaultMatrixTest::linesSince(mark, line).isEmpty(); }, kCellDeadlineMs);
  const QStringList lines = FaultMatrixTest::linesSince(mark, line);
  out.message = lines.isEmpty() ? QString() : lines.first();
  out.preferencesKept = t.preferences() == prefsBefore;
  // A failed read never signs the user out: the next start still opens the home screen.
  if (!t.app->runtime().store->getString("auth_token")) out.extra += " the stored sign-in is gone";
  t.app->stop();
  t.app.reset();
}

void prepareFlashbidTab(FaultMatrixTest& t) {
  t.ensureSignedInApp();
  t.showTab(kFlashbidTab);
  ASSERT_TRUE(waitUntil([&] { return t.flashbid() && t.flashbid()->firstLoadDone() && !t.flashbid()->grid()->isLoading(); }, 20000));
}

// A row chosen as a person does: the cell becomes current, Enter starts the row action.
void chooseRow(DataGrid* grid, int row) {
  grid->setCurrentCell(row, "id");
  QTest::keyClick(grid->view(GridFrozen::None), Qt::Key_Return);
}

std::vector<Call> calls() {
  std::vector<Call> list;
  const auto post = [](const char* path) {
    return [path](FaultMatrixTest& t) { return t.market.web(path, t.token).body; };
  };

  {
    Call c;
    c.name = "sign-in";
    c.path = "/api/v1/sign-in/email";
    c.prepare = [](FaultMatrixTest&) {};
    c.run = [](FaultMatrixTest& t, Fault fault, Outcome& out) {
      if (t.app) t.app->stop();
      t.app = std::make_unique<AppHarness>(fault == Fault::Refused ? t.deadUrl() : t.marketUrl());
      t.app->start();
      if (!t.login()) {
        out.extra = "no sign-in screen";
        return;
      }
      const QByteArray prefsBefore = t.preferences();
      const sim::DemoAccount& account = t.market.market().settings().plain;
      QTest::keyClicks(t.login()->emailField(), QString::fromStdString(account.email));
      QTest::keyClicks(t.login()->passwordField(), QString::fromStdString(account.password));
      QTest::mouseClick(t.login()->loginButton(), Qt::LeftButton);
      out.ended = waitUntil([&] { return !NotificationSnackbar::shown(t.app->window()).isEmpty() || t.home(); }, kCellDeadlineMs) &&
                  waitUntil([&] { return t.login() && !t.login()->loginButton()->isLoading(); }, 1000);
      const QStringList shown = NotificationSnackbar::shown(t.app->window());
      out.message = shown.isEmpty() ? QString() : shown.last();
      if (!t.login()) out.extra = "left the sign-in screen";
      else if (t.login()->emailField()->text().isEmpty()) out.extra = "the typed e-mail address is gone";
      out.preferencesKept = t.preferences() == prefsBefore;
      t.app->stop();
      t.app.reset();
    };
    c.expectedStart = signInNotice;
    c.exact = [](Fault) { return true; };
    c.realReply = [](FaultMatrixTest&) { return std::string(R"({"token":"tok-for-the-matrix","mfaRequired":null})"); };
    c.wrongTyped = [](const std::string& body) { return mutate(body, [](json::object& o) { o["token"] = 42; }); };
    list.push_back(std::move(c));
  }
  {
    Call c;
    c.name = "code check";
    c.path = "/api/v1/sign-in/mfa";
    c.prepare = [](FaultMatrixTest&) {};
    c.run = [](FaultMatrixTest& t, Fault fault, Outcome& out) {
      if (t.app) t.app->stop();
      // Refused: a stand-in account service takes the sign-in and is gone before the code is typed.
      std::optional<TestPeer> accounts;
      if (fault == Fault::Refused) {
        accounts.emplace();
        accounts->script("/api/v1/sign-in/email", {200, R"({"token":"tok-matrix","mfaRequired":true})"});
      }
      t.app = std::make_unique<AppHarness>(accounts ? accounts->baseUrl() : t.marketUrl());
      t.app->start();
      const sim::DemoAccount& account = t.market.market().settings().withCode;
      QTest::keyClicks(t.login()->emailField(), QString::fromStdString(account.email));
      QTest::keyClicks(t.login()->passwordField(), QString::fromStdString(account.password));
      QTest::mouseClick(t.login()->loginButton(), Qt::LeftButton);
      if (!waitUntil([&] { return t.codeScreen() != nullptr; }, kCellDeadlineMs)) {
        out.extra = "no code screen";
        return;
      }
      accounts.reset();
      const QByteArray prefsBefore = t.preferences();
      const int mark = FaultMatrixTest::logMark();
      CodeField* code = t.codeScreen()->codeField();
      QTest::keyClicks(code, QString::fromStdString(account.code));
      waitUntil([&] { return !t.codeScreen() || t.codeScreen()->codeField()->hasError(); }, kCellDeadlineMs);
      out.ended = !t.codeScreen() || t.codeScreen()->codeField()->hasError();
      const QStringList lines = FaultMatrixTest::linesSince(mark, "The code check failed: ");
      out.message = lines.isEmpty() ? QString() : lines.first();
      if (!t.codeScreen()) out.message = t.home() ? "signed in" : "left the code screen";
      // A passed check stores the sign-in, and nothing else.
      if (t.home()) out.preferencesKept = t.app->runtime().store->getString("auth_token").has_value();
      else out.preferencesKept = t.preferences() == prefsBefore;
      t.app->stop();
      t.app.reset();
    };
    // The reply's content is not read: any 2xx reply is a passed check, whatever its fields hold.
    c.expectedStart = [](Fault fault) {
      return fault == Fault::WrongType ? QString("signed in") : "The code check failed: " + signInNotice(fault);
    };
    c.exact = [](Fault) { return true; };
    c.realReply = [](FaultMatrixTest& t) {
      const sim::DemoAccount& account = t.market.market().settings().withCode;
      const auto signIn = t.market.post("/api/v1/sign-in/email", json::object{{"email", account.email}, {"password", account.password}});
      return t.market
          .post("/api/v1/sign-in/mfa",
                json::object{{"token", signIn.at("token")}, {"activation_code", std::stoll(account.code)}})
          .body;
    };
    c.wrongTyped = [](const std::string& body) {
      return mutate(body.empty() ? std::string("{}") : body, [](json::object& o) {
        if (o.empty()) o["status"] = 1;
        else o.begin()->value() = json::array{};
      });
    };
    c.refuse = [](FaultMatrixTest&) {};
    list.push_back(std::move(c));
  }
  {
    Call c;
    c.name = "balances";
    c.path = "/webapi/balances";
    c.prepare = [](FaultMatrixTest&) {};
    c.run = [](FaultMatrixTest& t, Fault fault, Outcome& out) {
      startAndWatchHeader(t, fault, out, "Error fetching balances: ");
    };
    c.expectedStart = [](Fault) { return QString("Error fetching balances: Exception: Failed to fetch balances: "); };
    c.realReply = post("/webapi/balances");
    c.wrongTyped = [](const std::string& body) { return mutate(body, [](json::object& o) { o["wallets"] = "bitcoin"; }); };
    c.wrongTypeDetail = "Exception: wallets are missing";
    list.push_back(std::move(c));
  }
  {
    Call c;
    c.name = "prices";
    c.path = "/webapi/coins/usd/prices";
    c.prepare = [](FaultMatrixTest&) {};
    c.run = [](FaultMatrixTest& t, Fault fault, Outcome& out) {
      startAndWatchHeader(t, fault, out, "Error fetching prices: ");
    };
    c.expectedStart = [](Fault) { return QString("Error fetching prices: Exception: Failed to fetch prices: "); };
    c.realReply = post("/webapi/coins/usd/prices");
    c.wrongTyped = [](const std::string& body) {
      return mutate(body, [](json::object& o) {
        for (auto& entry : o)
          if (entry.value().is_object()) entry.value() = "12.5";
      });
    };
    c.wrongTypeDetail = "Exception: ";
    list.push_back(std::move(c));
  }
  {
    Call c;
    c.name = "servers feed";
    c.path = "/webapi/marketplace/servers";
    c.prepare = prepareMainTab;
    c.run = [](FaultMatrixTest& t, Fault, Outcome& out) {
      reloadMainTabFeed(t, out, [&t] { return t.servers()->grid(); }, "Error fetching rent servers: ");
    };
    // The lists are checked after the reply is read, outside the fetch's own failure text.
    c.expectedStart = [](Fault fault) {
      return fault == Fault::WrongType ? QString("Error fetching rent servers: Exception: ")
                                       : QString("Error fetching rent servers: Exception: Failed to fetch servers: ");
    };
    c.realReply = post("/webapi/marketplace/servers");
    c.wrongTyped = [](const std::string& body) { return mutate(body, [](json::object& o) { o["my_servers"] = "none"; }); };
    c.wrongTypeDetail = "my_servers is missing";
    list.push_back(std::move(c));
  }
  {
    Call c;
    c.name = "estimates";
    c.path = "/webapi/mc_data";
    c.prepare = prepareMainTab;
    c.run = [](FaultMatrixTest& t, Fault, Outcome& out) {
      reloadMainTabFeed(t, out, [&t] { return t.servers()->grid(); }, "Error fetching rent servers: ");
    };
    // With the marketplace gone, the servers request before it is the one refused.
    c.expectedStart = [](Fault fault) {
      return fault == Fault::Refused ? QString("Error fetching rent servers: Exception: Failed to fetch servers: ")
                                     : QString("Error fetching rent servers: Exception: Failed to fetch hashrates: ");
    };
    c.realReply = [](FaultMatrixTest& t) { return t.market.getWithBody("/webapi/mc_data", json::object{{"token", t.token}}).body; };
    c.wrongTyped = [](const std::string& body) {
      return mutate(body, [](json::object& o) { o["data"].as_object()["gpuEstimates"] = json::array{}; });
    };
    c.wrongTypeDetail = "Exception: estimates are missing";
    list.push_back(std::move(c));
  }
  {
    Call c;
    c.name = "orders list";
    c.path = "/webapi/marketplace/orders";
    c.prepare = prepareMainTab;
    c.run = [](FaultMatrixTest& t, Fault, Outcome& out) {
      reloadMainTabFeed(t, out, [&t] { return t.orders()->grid(); }, "Error fetching orders: ");
    };
    c.expectedStart = [](Fault) { return QString("Error fetching orders: Exception: Failed to fetch orders: "); };
    c.realReply = post("/webapi/marketplace/orders");
    c.wrongTyped = [](const std::string& body) { return mutate(body, [](json::object& o) { o["orders"] = json::object{}; }); };
    c.wrongTypeDetail = "Exception: \"orders\" is not a list";
    list.push_back(std::move(c));
  }
  for (const bool reboot : {false, true}) {
    Call c;
    c.name = reboot ? "reset order" : "cancel order";
    c.path = reboot ? "/webapi/marketplace/reset_container" : "/webapi/marketplace/cancel_order";
    c.prepare = prepareMainTab;
    const QString logStart = reboot ? QStringLiteral("rebooting order ") : QStringLiteral("cancelling order ");
    c.run = [reboot, logStart](FaultMatrixTest& t, Fault, Outcome& out) { orderAction(t, out, reboot, logStart); };
    c.expectedStart = [logStart](Fault) { return "An error occurred! Please try again later. | " + logStart; };
    c.lostAnswer = [reboot](FaultMatrixTest&, bool acted) {
      if (reboot) return QStringLiteral("Whether order ");
      return acted ? QStringLiteral("Request Submitted Successfully! The marketplace cancelled order ")
                   : QStringLiteral("The marketplace did not cancel the order: order ");
    };
    c.realReply = [](FaultMatrixTest&) { return std::string(R"({"status":"ok"})"); };
    c.wrongTyped = [](const std::string& body) { return mutate(body, [](json::object& o) { o["status"] = 1; }); };
    c.wrongTypeDetail = "Exception: the reply has no status text";
    list.push_back(std::move(c));
  }
  {
    Call c;
    c.name = "MARLO offers";
    c.path = "/marlo-api/marlo/offers";
    c.prepare = prepareMarloTab;
    c.run = [](FaultMatrixTest& t, Fault, Outcome& out) {
      const QByteArray prefsBefore = t.preferences();
      const int mark = FaultMatrixTest::logMark();
      QTest::mouseClick(t.offers()->marketUpdateButton(), Qt::LeftButton);
      out.ended = waitUntil([&] { return t.offers()->marketPanel()->isFailed() && !t.offers()->isLoading(); }, kCellDeadlineMs);
      out.message = t.offers()->marketPanel()->failureText();
      const QStringList lines = FaultMatrixTest::linesSince(mark, "Error fetching offers: ");
      if (lines.isEmpty() || lines.first() != "Error fetching offers: " + out.message) out.extra = "the log line differs: " + lines.join('|');
      if (!t.offers()->marketPanel()->retryButton()->isVisible()) out.extra += " no retry button";
      out.preferencesKept = t.preferences() == prefsBefore;
    };
    c.expectedStart = [](Fault) { return QString("Exception: Failed to fetch offers: "); };
    c.realReply = [](FaultMatrixTest& t) { return t.market.web("/marlo-api/marlo/offers?limit=100&offset=0", t.token).body; };
    c.wrongTyped = [](const std::string& body) { return mutate(body, [](json::object& o) { o["count"] = "many"; }); };
    c.wrongTypeDetail = "Exception: ";
    list.push_back(std::move(c));
  }
  {
    Call c;
    c.name = "user offers";
    c.path = "/marlo-api/marlo/user/offers";
    c.prepare = prepareMarloTab;
    c.run = [](FaultMatrixTest& t, Fault, Outcome& out) {
      DataGrid* grid = t.userOffers()->grid();
      out.rowsBefore = grid->totalRowCount();
      const QByteArray prefsBefore = t.preferences();
      const int mark = FaultMatrixTest::logMark();
      QTest::mouseClick(t.offers()->userUpdateButton(), Qt::LeftButton);
      // The lower update keeps the rows and only logs (with the text the program has always used).
      const QString line = "Error fetching rent servers: ";
      waitUntil([&] { return !FaultMatrixTest::linesSince(mark, line).isEmpty() && !grid->isLoading(); }, kCellDeadlineMs);
      out.ended = !grid->isLoading();
      const QStringList lines = FaultMatrixTest::linesSince(mark, line);
      out.message = lines.isEmpty() ? QString() : lines.first();
      out.rowsAfter = grid->totalRowCount();
      out.preferencesKept = t.preferences() == prefsBefore;
    };
    c.expectedStart = [](Fault) { return QString("Error fetching rent servers: Exception: Failed to fetch user offers: "); };
    c.realReply = [](FaultMatrixTest& t) { return t.market.web("/marlo-api/marlo/user/offers?limit=100&offset=0", t.token).body; };
    c.wrongTyped = [](const std::string& body) { return mutate(body, [](json::object& o) { o["items"] = "none"; }); };
    c.wrongTypeDetail = "Exception: ";
    list.push_back(std::move(c));
  }
  {
    Call c;
    c.name = "get_flashbid";
    c.path = "/v1/get_flashbid";
    c.prepare = prepareFlashbidTab;
    c.run = [](FaultMatrixTest& t, Fault, Outcome& out) {
      reloadFeed(t, out, [&t] { return t.flashbid()->grid(); }, t.flashbid()->updateButton(), "Error fetching orders: ");
    };
    c.expectedStart = [](Fault) { return QString("Error fetching orders: Exception: Failed to fetchSnapshotUrl: "); };
    c.realReply = [](FaultMatrixTest& t) { return t.market.get("/v1/get_flashbid", t.market.v1Key()).body; };
    c.wrongTyped = [](const std::string& body) { return mutate(body, [](json::object& o) { o["v1_snapshot_url"] = 42; }); };
    c.wrongTypeDetail = "Exception: \"v1_snapshot_url\" is not a text";
    list.push_back(std::move(c));
  }
  {
    Call c;
    c.name = "snapshot";
    c.path = "/v1/flashbid/snapshot/*";
    c.prepare = prepareFlashbidTab;
    c.run = [](FaultMatrixTest& t, Fault, Outcome& out) {
      reloadFeed(t, out, [&t] { return t.flashbid()->grid(); }, t.flashbid()->updateButton(), "Error fetching orders: ");
    };
    c.expectedStart = [](Fault) { return QString("Error fetching orders: Exception: Failed to fetchSnapshot: "); };
    c.realReply = [](FaultMatrixTest& t) { return json::serialize(t.market.snapshot()); };
    c.wrongTyped = [](const std::string& body) {
      return mutate(body, [](json::object& o) {
        // A server the screen shows: one open for bidding.
        for (auto& entry : o)
          if (demo_market_test::openForBidding(entry.value().as_object())) {
            entry.value().as_object()["cuda"] = json::array{12};
            return;
          }
      });
    };
    c.wrongTypeDetail = "\"cuda\" is not a text";
    // The snapshot lives where "get_flashbid" says: there, a port where nothing listens.
    c.refuse = [](FaultMatrixTest& t) {
      sim::FaultRule rule;
      rule.path = "/v1/get_flashbid";
      rule.status = 200;
      rule.body = json::serialize(json::object{{"status", "ok"},
                                               {"v1_snapshot_url", t.deadUrl().toStdString() + "/v1/flashbid/snapshot/x.json"}});
      rule.remaining = -1;
      t.market.market().faults().add(rule);
    };
    list.push_back(std::move(c));
  }
  {
    Call c;
    c.name = "create workers";
    c.path = "/hive/api/v2/farms/*";
    c.prepare = prepareFlashbidTab;
    c.run = [](FaultMatrixTest& t, Fault, Outcome& out) {
      const QByteArray prefsBefore = t.preferences();
      const QStringList noticesBefore = notices::all(t.app->window());
      const int mark = FaultMatrixTest::logMark();
      QTest::mouseClick(t.flashbid()->workersButton(), Qt::LeftButton);
      const QString notice = outcomeNotice(t, noticesBefore);
      out.ended = !notice.isEmpty();
      const QStringList lines = FaultMatrixTest::linesSince(mark, "Saving error: ");
      out.message = notice + " | " + (lines.isEmpty() ? QString() : lines.first());
      out.preferencesKept = t.preferences() == prefsBefore;
    };
    c.expectedStart = [](Fault) { return QString(worker_creation::kFailed) + " | Saving error: "; };
    // Without what the farm held before (its listing failed too), new workers cannot be told.
    c.lostAnswer = [](FaultMatrixTest&, bool acted) {
      return acted ? QStringLiteral("HiveOS created the workers; its answer was lost, so they were read from the farm.")
                   : QStringLiteral("Whether HiveOS created the workers is not known");
    };
    c.actingChangesPreferences = true;
    c.realReply = [](FaultMatrixTest& t) {
      json::array data;
      for (int i = 0; i < 10; ++i) data.push_back(json::object{{"platform", 1}});
      return t.market.post(t.market.hivePath("/workers/multi"), json::value(json::object{{"data", data}}), t.market.hiveAuth()).body;
    };
    c.wrongTyped = [](const std::string& body) {
      return mutate(body, [](json::object& o) { o["data"].as_array()[0].as_object()["stats"].as_object()["online"] = "yes"; });
    };
    c.wrongTypeDetail = "\"online\" of \"stats\" is not a boolean";
    list.push_back(std::move(c));
  }
  {
    Call c;
    c.name = "lease";
    c.path = "/marlo-api/marlo/user/offers/lease/*";
    c.prepare = prepareMarloTab;
    c.run = [](FaultMatrixTest& t, Fault, Outcome& out) {
      chooseRow(t.offers()->grid(), 0);
      if (!waitUntil([&] { return t.offers()->rentDialog() && t.offers()->rentDialog()->isVisible(); })) {
        out.extra = "no rent dialog";
        return;
      }
      const QByteArray prefsBefore = t.preferences();
      const QStringList noticesBefore = notices::all(t.app->window());
      QTest::mouseClick(t.offers()->rentDialog()->proceedButton(), Qt::LeftButton);
      out.message = outcomeNotice(t, noticesBefore);
      out.ended = waitUntil([&] { return !t.offers()->rentDialog(); }, kCellDeadlineMs) && !out.message.isEmpty();
      out.preferencesKept = t.preferences() == prefsBefore;
    };
    c.expectedStart = [](Fault) { return QString("Failed to lease offer: Exception: Failed to lease offer: "); };
    c.lostAnswer = [](FaultMatrixTest&, bool acted) {
      return acted ? QStringLiteral("Offer leased successfully! The marketplace leased offer ")
                   : QStringLiteral("The marketplace did not lease offer ");
    };
    c.realReply = [](FaultMatrixTest& t) {
      const auto page = t.market.web("/marlo-api/marlo/offers?limit=1&offset=0", t.token);
      return json::serialize(page.at("items").as_array().at(0));
    };
    c.wrongTyped = [](const std::string& body) { return mutate(body, [](json::object& o) { o["amount"] = "5"; }); };
    // The offer readers have always said only this; the cause goes to the debug log.
    c.wrongTypeDetail = "Exception: test";
    list.push_back(std::move(c));
  }
  {
    Call c;
    c.name = "cancel offer";
    c.path = "/marlo-api/marlo/user/offers/cancel/*";
    c.prepare = prepareMarloTab;
    c.run = [](FaultMatrixTest& t, Fault, Outcome& out) {
      DataGrid* grid = t.userOffers()->grid();
      if (grid->shownRowCount() == 0) {
        out.extra = "no offer of the user's to stop";
        return;
      }
      out.rowsBefore = grid->totalRowCount();
      chooseRow(grid, 0);
      if (!waitUntil([&] { return t.userOffers()->cancelDialog() && t.userOffers()->cancelDialog()->isVisible(); })) {
        out.extra = "no stop dialog";
        return;
      }
      const QByteArray prefsBefore = t.preferences();
      const QStringList noticesBefore = notices::all(t.app->window());
      QTest::mouseClick(t.userOffers()->cancelDialog()->okButton(), Qt::LeftButton);
      out.message = outcomeNotice(t, noticesBefore);
      out.ended = waitUntil([&] { return !t.userOffers()->cancelDialog() && !t.userOffers()->panel()->isLoading() && !grid->isLoading(); },
                            kCellDeadlineMs) && !out.message.isEmpty();
      out.rowsAfter = grid->totalRowCount();
      out.preferencesKept = t.preferences() == prefsBefore;
    };
    c.expectedStart = [](Fault) { return QString("Failed to cancel offer: Exception: Failed to cancel offer: "); };
    c.lostAnswer = [](FaultMatrixTest&, bool acted) {
      return acted ? QStringLiteral("Offer cancel successfully! The marketplace stopped offer ")
                   : QStringLiteral("The marketplace did not stop offer ");
    };
    c.realReply = [](FaultMatrixTest& t) {
      const auto page = t.market.web("/marlo-api/marlo/user/offers?limit=1&offset=0", t.token);
      return json::serialize(page.at("items").as_array().at(0));
    };
    c.wrongTyped = [](const std::string& body) { return mutate(body, [](json::object& o) { o["rent_time"] = "1h"; }); };
    c.wrongTypeDetail = "Exception: test";
    list.push_back(std::move(c));
  }
  {
    Call c;
    c.name = "create order";
    c.path = "/webapi/create_order";
    c.prepare = prepareMainTab;
    c.run = [](FaultMatrixTest& t, Fault, Outcome& out) {
      AddOrderDialog* dialog = t.orderDialogFilledIn();
      if (!dialog) {
        out.extra = "no order dialog";
        return;
      }
      const QByteArray prefsBefore = t.preferences();
      const int mark = FaultMatrixTest::logMark();
      QTest::mouseClick(dialog->createButton(), Qt::LeftButton);
      out.ended = waitUntil([&] { return !t.servers()->orderDialog() || !dialog->busy(); }, kCellDeadlineMs);
      if (!t.servers()->orderDialog()) {
        out.extra = "the dialog closed as after a success";
        return;
      }
      const QStringList lines = FaultMatrixTest::linesSince(mark, "creating an order failed: ");
      out.message = dialog->statusText() + " | " + (lines.isEmpty() ? QString() : lines.first());
      if (dialog->placed()) {
        // Placed: not to be sent again, and the next cell rents another server.
        if (dialog->createButton()->isEnabled()) out.extra = "a placed order can be sent again";
        dialog->reject();
        waitUntil([&] { return !t.servers()->orderDialog(); }, kCellDeadlineMs);
      } else if (!dialog->createButton()->isEnabled()) {
        out.extra = "the create button stays disabled";
      }
      out.preferencesKept = t.preferences() == prefsBefore;
    };
    // With the marketplace gone, the price read again right before sending is what fails: nothing
    // is sent.
    c.expectedStart = [](Fault fault) {
      return fault == Fault::Refused ? QString("The price could not be read again, so no order was sent: ") : QString("Request Failed: ");
    };
    c.lostAnswer = [](FaultMatrixTest&, bool acted) {
      return acted ? QStringLiteral("The marketplace placed the order: order ")
                   : QStringLiteral("The marketplace did not place the order: server ");
    };
    c.realReply = [](FaultMatrixTest&) { return std::string(R"({"status":"completed","error":"","order_id":4242})"); };
    c.wrongTyped = [](const std::string& body) { return mutate(body, [](json::object& o) { o["error"] = 0; }); };
    c.wrongTypeDetail = "Exception: the reply has no error text";
    list.push_back(std::move(c));
  }
  {
    Call c;
    c.name = "edit orders";
    c.path = "/v1/edit_flashbid_orders";
    c.prepare = prepareMainTab;
    c.run = [](FaultMatrixTest& t, Fault, Outcome& out) {
      DataGrid* grid = t.orders()->grid();
      int row = -1;
      for (int r = 0; r < grid->shownRowCount() && row < 0; ++r)
        if (grid->shownRow(r).value("flashbid").toBool()) row = r;
      if (row < 0) row = 0;
      grid->setCurrentCell(row, "id");
      QTest::keyClick(grid->view(GridFrozen::None), Qt::Key_Return);
      if (!waitUntil([&] { return t.orders()->actionDialog() && t.orders()->actionDialog()->isVisible(); })) {
        out.extra = "no action dialog";
        return;
      }
      OrderActionDialog* dialog = t.orders()->actionDialog();
      QTest::keyClicks(dialog->priceField(), "7.5");
      for (auto* field : dialog->ocFields())
        if (field->key() == "pl") QTest::keyClicks(field->edit(), "150");
      out.rowsBefore = grid->totalRowCount();
      const QByteArray prefsBefore = t.preferences();
      const QStringList noticesBefore = notices::all(t.app->window());
      const int mark = FaultMatrixTest::logMark();
      QTest::mouseClick(dialog->editButton(), Qt::LeftButton);
      // The outcome of an edit the marketplace answered is not shown: the log has it, and the
      // reload after it shows the order. What a check after a lost answer found is shown.
      QString notice;
      waitUntil([&] {
        for (const QString& n : addedNotices(noticesBefore, notices::all(t.app->window())))
          if (!checking(n) && notice.isEmpty()) notice = n;
        return (!FaultMatrixTest::linesSince(mark, "editing order ").isEmpty() || !notice.isEmpty()) && !t.orders()->actionDialog();
      }, kCellDeadlineMs);
      out.ended = waitUntil([&] { return !grid->isLoading() && !t.orders()->actionDialog(); }, kCellDeadlineMs);
      const QStringList lines = FaultMatrixTest::linesSince(mark, "editing order ");
      out.message = !notice.isEmpty() ? notice : lines.isEmpty() ? QString() : lines.first();
      out.rowsAfter = grid->totalRowCount();
      out.preferencesKept = t.preferences() == prefsBefore;
    };
    c.expectedStart = [](Fault) { return QString("editing order "); };
    // Whether the demo takes this price for the chosen order is its own affair: the order's price
    // afterwards tells either way.
    c.lostAnswer = [](FaultMatrixTest&, bool acted) {
      return acted ? QStringLiteral("The marketplace ") : QStringLiteral("The marketplace did not change order ");
    };
    c.realReply = [](FaultMatrixTest&) {
      return std::string(R"({"status":"ok","success_to_update_ids":[1],"failed_to_update_ids":[]})");
    };
    c.wrongTyped = [](const std::string& body) { return mutate(body, [](json::object& o) { o["success_to_update_ids"] = "1"; }); };
    c.wrongTypeDetail = "Exception: \"success_to_update_ids\" is not a list";
    list.push_back(std::move(c));
  }
  {
    Call c;
    c.name = "batch bids";
    c.path = "/v1/create_flashbid_orders";
    c.prepare = [](FaultMatrixTest& t) {
      prepareFlashbidTab(t);
      t.pickFreeRigAndStoreAWorker();
    };
    c.run = [](FaultMatrixTest& t, Fault, Outcome& out) {
      waitUntil([&] { return !t.flashbid()->orderDialog(); }, kCellDeadlineMs);  // the last one closing
      QTest::mouseClick(t.flashbid()->orderButton(), Qt::LeftButton);
      if (!waitUntil([&] { return t.flashbid()->orderDialog() && t.flashbid()->orderDialog()->isVisible(); })) {
        out.extra = "no order dialog";
        return;
      }
      OrderDialog* dialog = t.flashbid()->orderDialog();
      QTest::keyClicks(dialog->priceField(), "90");
      QTest::keyClicks(dialog->ocParameters()->fields()[0]->edit(), "150");
      const QByteArray prefsBefore = t.preferences();
      const QStringList noticesBefore = notices::all(t.flashbid());
      out.rowsBefore = t.flashbid()->grid()->totalRowCount();
      QTest::mouseClick(dialog->createButton(), Qt::LeftButton);
      out.message = outcomeNotice(t, noticesBefore);
      out.ended = !out.message.isEmpty() && waitUntil([&] { return !t.flashbid()->orderDialog(); }, kCellDeadlineMs) &&
                  waitUntil([&] { return t.flashbid()->orderButton()->isEnabled(); }, kCellDeadlineMs);
      out.rowsAfter = t.flashbid()->grid()->totalRowCount();
      out.preferencesKept = t.preferences() == prefsBefore;
    };
    c.expectedStart = [](Fault) { return QString("Error creating order: Exception: Failed to create order: "); };
    c.lostAnswer = [](FaultMatrixTest&, bool acted) {
      return acted ? QStringLiteral("The marketplace took the bids on 1 of 1 servers: ")
                   : QStringLiteral("The marketplace did not take the bids.");
    };
    c.actingChangesPreferences = true;
    c.realReply = [](FaultMatrixTest&) {
      return std::string(
          R"({"status":"ok","code":0,"failed_to_oc_servers":[],"failed_to_rent_servers":[],"too_low_bids_servers":[]})");
    };
    c.wrongTyped = [](const std::string& body) { return mutate(body, [](json::object& o) { o["code"] = "0"; }); };
    c.wrongTypeDetail = "Exception: \"code\" is not a whole number";
    list.push_back(std::move(c));
  }
  return list;
}

// Whether the outcome is what the program should do; the reason when it is not.
QString verdict(FaultMatrixTest& t, const Call& call, Fault fault, const Outcome& out, bool otherOriginAsked) {
  QStringList wrong;
  if (!out.ended) wrong << "did not end within " + QString::number(kCellDeadlineMs) + " ms";
  if (!out.extra.isEmpty()) wrong << out.extra;
  const QString start = call.lostAnswer && answerLost(fault) ? call.lostAnswer(t, fault == Fault::ActedThenLost) : call.expectedStart(fault);
  if (call.lostAnswer && answerLost(fault)) {
    // What the state showed is told; the transport's own words go to the log.
    if (!out.message.startsWith(start)) wrong << "message \"" + out.message.left(300) + "\", expected \"" + start + "…\"";
    const QRegularExpression detail = transportDetail(fault);
    if (fault != Fault::ActedThenLost && fault != Fault::WrongType &&
        std::none_of(out.log.begin(), out.log.end(), [&](const QString& line) { return line.contains(detail); }))
      wrong << "no log line names the fault (" + detail.pattern() + ")";
  } else if (call.exact(fault)) {
    if (out.message != start) wrong << "message \"" + out.message + "\", expected \"" + start + "\"";
  } else {
    const QRegularExpression detail = fault == Fault::WrongType
                                          ? QRegularExpression(QRegularExpression::escape(call.wrongTypeDetail))
                                          : transportDetail(fault);
    if (!out.message.startsWith(start) || !out.message.contains(detail) || out.message.size() <= start.size())
      wrong << "message \"" + out.message.left(300) + "\", expected \"" + start + "…" + detail.pattern() + "…\"";
  }
  const bool acted = fault == Fault::ActedThenLost;
  if (out.rowsBefore >= 0 && out.rowsAfter != out.rowsBefore && !acted)
    wrong << QStringLiteral("rows %1 before, %2 after").arg(out.rowsBefore).arg(out.rowsAfter);
  if (!out.preferencesKept && !(acted && call.actingChangesPreferences)) wrong << "the preferences file changed";
  if (otherOriginAsked) wrong << "the other origin received the request";
  if (out.message.contains("demo-api-key") || out.message.contains("demo-hive-token") || out.message.contains("tok-"))
    wrong << "a secret in the message";
  return wrong.join("; ");
}

TEST_F(FaultMatrixTest, EveryCallUnderEveryFault) {
  // For working on a few rows: BRIMVALE_FAULT_MATRIX_CALLS takes a comma list of call names, and
  // BRIMVALE_FAULT_MATRIX_VERBOSE prints each cell's message and time.
  const QString only = qEnvironmentVariable("BRIMVALE_FAULT_MATRIX_CALLS");
  std::map<std::pair<std::string, Fault>, QString> failures;
  std::set<std::pair<std::string, Fault>> skipped;
  std::vector<std::string> rows;
  QElapsedTimer total;
  total.start();
  for (const Call& call : calls()) {
    if (!only.isEmpty() && !only.split(',').contains(QString::fromStdString(call.name))) continue;
    rows.push_back(call.name);
    for (const auto& [fault, faultName] : kFaults) {
      // A read is sent again after a lost answer, harmlessly: that fault is for the changes.
      if (fault == Fault::ActedThenLost && !call.lostAnswer) {
        skipped.insert({call.name, fault});
        continue;
      }
      SCOPED_TRACE(call.name + " × " + faultName);
      call.prepare(*this);
      if (::testing::Test::HasFatalFailure()) return;
      const std::size_t otherBefore = otherOrigin.requestCount();
      inject(call, fault);
      Outcome out;
      QElapsedTimer cell;
      cell.start();
      const int mark = logMark();
      call.run(*this, fault, out);
      out.log = linesSince(mark, QString());
      clearFault();
      const QString why = verdict(*this, call, fault, out, otherOrigin.requestCount() != otherBefore);
      if (!why.isEmpty()) failures[{call.name, fault}] = why;
      if (qEnvironmentVariableIsSet("BRIMVALE_FAULT_MATRIX_VERBOSE"))
        std::cout << call.name << " × " << faultName << " (" << cell.elapsed() << " ms): " << out.message.toStdString() << "\n";
    }
  }

  // The matrix: calls as rows, faults as columns.
  std::cout << "\n" << std::string(16, ' ');
  for (const auto& [fault, name] : kFaults) std::cout << " | " << name;
  std::cout << "\n";
  for (const std::string& row : rows) {
    std::cout << row << std::string(row.size() < 16 ? 16 - row.size() : 0, ' ');
    for (const auto& [fault, name] : kFaults) {
      const std::string mark = skipped.count({row, fault}) ? "-   " : failures.count({row, fault}) ? "FAIL" : "PASS";
      const std::size_t width = std::max<std::size_t>(std::string(name).size(), 4);
      std::cout << " | " << mark << std::string(width - 4, ' ');
    }
    std::cout << "\n";
  }
  std::cout << rows.size() * kFaults.size() - skipped.size() << " cells in " << total.elapsed() / 1000.0 << " s\n" << std::flush;
  // No failure, whatever its kind, puts a credential into the log.
  const sim::DemoSettings& settings = market.market().settings();
  for (const QString& line : test_support::log_capture::lines())
    for (const std::string& secret : {token, settings.plain.apiKey, settings.hiveToken, std::string("rig-pass-1")})
      EXPECT_FALSE(line.contains(QString::fromStdString(secret))) << "a secret in the log: " << line.left(300).toStdString();
  for (const auto& [cell, why] : failures) {
    const auto name = std::find_if(kFaults.begin(), kFaults.end(), [&](const auto& f) { return f.first == cell.second; })->second;
    ADD_FAILURE() << cell.first << " × " << name << ": " << why.toStdString();
  }
}

}  // namespace
