// Sign-in, the code screen, sign-out and the settings page, driven through the real screens
// against a loopback account API.

#include "app/blocs/app_bloc.h"
#include "app/blocs/theme_bloc.h"
#include "shell/my_app.h"
#include "presentation/navigation/router.h"
#include "app/service_registry.h"
#include "infrastructure/repositories/hiveos_workers_repository.h"
#include "infrastructure/storage/preferences_store.h"
#include "infrastructure/services/url_launcher.h"
#include "presentation/components/brand_line_edit.h"
#include "presentation/components/code_field.h"
#include "presentation/elements/buttons/button_primary.h"
#include "presentation/elements/notices.h"
#include "presentation/elements/notification_snackbar.h"
#include "presentation/screens/home_screen.h"
#include "presentation/screens/login_screen.h"
#include "presentation/components/token_field.h"
#include "presentation/screens/settings_screen.h"
#include "presentation/screens/two_step_auth_screen.h"
#include "support/app_harness.h"
#include "support/stored_credentials.h"
#include "support/log_capture.h"
#include "support/qt_wait.h"
#include "support/test_peer.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <gtest/gtest.h>
#include <mutex>

using test_support::await;
using test_support::waitUntil;

namespace {


// Walks through sign-in, the code screen, sign-out and the settings page by typing and clicking in
// the real widgets, while a loopback peer gives scripted answers and records what it was sent. A
// test scripts the replies, starts the application, acts on the current screen and waits for the
// next screen or notice. It then compares the recorded requests, the preferences store and the
// captured log with what should have happened. Replies must be scripted before the click that asks
// for them. SignedInTest reuses all this but begins with a stored token.
class SignInTest : public ::testing::Test {
 protected:
  TestPeer peer;
  AppHarness app{peer.baseUrl()};

  void SetUp() override {
    // Runs after the fixture's members are built but before the test body starts the application,
    // so the log lines of start-up are captured as well.
    test_support::log_capture::start();
  }
  void TearDown() override { test_support::log_capture::stop(); }

  // These three accessors give null while a different screen is showing, so waiting for a non-null
  // result is also how the tests wait for a change of screen. Ask again after such a change, since
  // the earlier pointer belongs to the screen that was left.
  LoginScreen* login() const { return qobject_cast<LoginScreen*>(app.currentScreen()); }
  TwoStepAuthScreen* codeScreen() const { return qobject_cast<TwoStepAuthScreen*>(app.currentScreen()); }
  HomeScreen* home() const { return qobject_cast<HomeScreen*>(app.currentScreen()); }

  void typeAndLogin(const QString& email, const QString& password) {
    auto* screen = login();
    ASSERT_NE(screen, nullptr);
    // After a failed sign-in the screen keeps its text, and keyClicks() types into what is there,
    // so a second attempt would otherwise be appended to the first.
    screen->emailField()->clear();
    screen->passwordField()->clear();
    QTest::keyClicks(screen->emailField(), email);
    QTest::keyClicks(screen->passwordField(), password);
    QTest::mouseClick(screen->loginButton(), Qt::LeftButton);
  }
  QString snackbarText() const { return NotificationSnackbar::shown(app.window()).join("|"); }
  // The last request to the account API; the home screen sends its own requests once it shows.
  TestPeer::Recorded lastAccountRequest() const {
    const auto all = peer.requests();
    // Searches from the newest request back. rfind() with position 0 can match only at the start
    // of the path, which makes it a prefix test.
    for (auto it = all.rbegin(); it != all.rend(); ++it)
      if (it->path.rfind("/api/v1/", 0) == 0) return *it;
    // With no account request recorded, the caller gets an empty record, and a comparison of its
    // path or body fails.
    return {};
  }
};

TEST_F(SignInTest, EmailRule) {
  // An empty message means the address is accepted. Spaces at either end are not trimmed away but
  // make the address invalid, and "a@bco" fails for want of a dot in the domain.
  const std::vector<std::pair<QString, QString>> cases = {
      {"a@b.co", ""}, {"first.last@mail.example.org", ""}, {"", "Email is required"},
      {"a@bco", "Enter a valid email"}, {" a@b.co", "Enter a valid email"}, {"a@b.co ", "Enter a valid email"},
      {"a b@c.de", "Enter a valid email"}, {"@b.co", "Enter a valid email"}, {"a@@b.co", "Enter a valid email"},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(LoginScreen::validateEmail(text), message) << text.toStdString();
}

TEST_F(SignInTest, InvalidEmailShowsItsMessageAndSendsNothing) {
  app.start();
  ASSERT_NE(login(), nullptr);
  EXPECT_TRUE(waitUntil([&] { return login()->emailField()->hasFocus(); })) << "e-mail field focused at start";
  // Nothing has been typed yet, so this click meets the empty-address rule; the next attempt meets
  // the format rule.
  QTest::mouseClick(login()->loginButton(), Qt::LeftButton);
  EXPECT_EQ(login()->emailError()->text(), "Email is required");
  EXPECT_TRUE(login()->emailField()->hasError());
  typeAndLogin("not-an-address", "pw");
  EXPECT_EQ(login()->emailError()->text(), "Enter a valid email");
  // Gives a request sent by mistake time to reach the peer before the count is read.
  QTest::qWait(100);
  EXPECT_EQ(peer.requestCount(), 0u);
  app.screenshot("login-invalid-email");
}

TEST_F(SignInTest, SignInWithoutCodeStoresTheTokenAndOpensTheTabs) {
  // A null mfaRequired counts as no code needed, so the home screen follows directly. The SECRET
  // part of the token is a marker to search for in the file and the log.
  peer.script("/api/v1/sign-in/email", {200, R"({"token":"tok-SECRET-abc","mfaRequired":null})"});
  app.start();
  app.screenshot("login");
  typeAndLogin("demo@brimvale.test", "pa ss");
  ASSERT_TRUE(waitUntil([&] { return home() != nullptr; }));
  const auto request = lastAccountRequest();
  EXPECT_EQ(request.path, "/api/v1/sign-in/email");
  // The raw body is compared, so the order of the keys and the space inside the password matter
  // too.
  EXPECT_EQ(request.body, R"({"email":"demo@brimvale.test","password":"pa ss"})") << "no token added";
  EXPECT_EQ(app.runtime().store->getString("auth_token"), QStringLiteral("tok-SECRET-abc"));
  EXPECT_EQ(home()->tabBar()->currentIndex(), 0);
  EXPECT_FALSE(app.config().fileText().contains("tok-SECRET")) << "the token is not in the preferences file";
  for (const auto& line : test_support::log_capture::lines()) EXPECT_FALSE(line.contains("tok-SECRET")) << line.toStdString();
}

TEST_F(SignInTest, CodeFlowRejectsThenAccepts) {
  peer.script("/api/v1/sign-in/email", {200, R"({"token":"tok-mfa","mfaRequired":true})"});
  // The one-time reply is used up by the first code sent; the standing reply scripted below
  // answers the second.
  peer.scriptOnce("/api/v1/sign-in/mfa", {400, R"({"detail":"wrong code"})"});
  peer.script("/api/v1/sign-in/mfa", {200, "{}"});
  app.start();
  typeAndLogin("mfa@brimvale.test", "pw");
  ASSERT_TRUE(waitUntil([&] { return codeScreen() != nullptr; }));
  // The pending token travels with the code screen, which sends it back along with the code.
  EXPECT_EQ(codeScreen()->token(), "tok-mfa");
  EXPECT_FALSE(app.runtime().store->contains("auth_token")) << "nothing stored while the code is pending";

  auto* code = codeScreen()->codeField();
  ASSERT_TRUE(waitUntil([&] { return code->hasFocus(); }));
  QTest::keyClicks(code, "01x234");  // letters are refused
  EXPECT_EQ(code->text(), "01234");
  QTest::qWait(100);
  EXPECT_EQ(peer.requestCount(), 1u) << "five digits send nothing";
  // The sixth digit sends the code by itself; no button is pressed.
  QTest::keyClicks(code, "5");
  ASSERT_TRUE(waitUntil([&] { return code->hasError(); }));
  // The code goes out as a number, so the typed 012345 appears as 12345, without its leading zero.
  EXPECT_EQ(peer.lastRequest().body, R"({"token":"tok-mfa","activation_code":12345})");
  app.screenshot("code-rejected");

  // Removes the 5, leaving 01234. Typing 6 completes 012346 and sends again, so a rejected code
  // can be corrected in place.
  QTest::keyClick(code, Qt::Key_Backspace);
  QTest::keyClicks(code, "6");
  ASSERT_TRUE(waitUntil([&] { return home() != nullptr; }));
  // The home screen may already have sent requests of its own, so the plain last request would not
  // do here.
  EXPECT_EQ(lastAccountRequest().body, R"({"token":"tok-mfa","activation_code":12346})");
  EXPECT_EQ(app.runtime().store->getString("auth_token"), QStringLiteral("tok-mfa"));
}

TEST_F(SignInTest, BackArrowStartsOverOnTheSignInRoute) {
  peer.script("/api/v1/sign-in/email", {200, R"({"token":"t","mfaRequired":true})"});
  app.start();
  typeAndLogin("mfa@brimvale.test", "pw");
  ASSERT_TRUE(waitUntil([&] { return codeScreen() != nullptr; }));
  QTest::mouseClick(codeScreen()->backButton(), Qt::LeftButton);
  auto* router = app.runtime().root->router();
  ASSERT_TRUE(waitUntil([&] { return router->currentRoute() == "/login"; }));
  // The stack holds the sign-in route alone, so no code screen is left underneath to return to.
  EXPECT_EQ(router->routeStack(), QStringList{"/login"});
}

TEST_F(SignInTest, FailuresShowTheNoticeCard) {
  int closedPort;
  {
    TestPeer gone;
    closedPort = gone.port();
  }
  struct Case {
    const char* name;
    TestPeer::Reply reply;
    QString message;
  };
  const std::vector<Case> cases = {
      {"401", {401, R"({"detail":"bad"})"}, "user unauthorized, try again later"},
      {"no token", {200, R"({"mfaRequired":false})"}, "some thing went wrong, try again later"},
      {"token not a text", {200, R"({"token":42})"}, "some thing went wrong, try again later"},
      {"not JSON", {200, "<html>oops</html>", "text/html"}, "some thing went wrong, try again later"},
      {"malformed JSON", {200, R"({"token":)"}, "some thing went wrong, try again later"},
      {"400 with reasons", {400, R"({"email":["Unknown account"]})"}, "Unknown account"},
      // An error reply that gives no reason still says something went wrong.
      {"500 without a body", {500, ""}, "some thing went wrong, try again later"},
      {"500 with an empty object", {500, "{}"}, "some thing went wrong, try again later"},
      {"400 with a blank reason", {400, R"({"detail":"  "})"}, "some thing went wrong, try again later"},
  };
  app.start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case queues its own one-time reply, so no answer carries over into the next case.
    peer.scriptOnce("/api/v1/sign-in/email", c.reply);
    // Cards from earlier cases may still be up. The wait is therefore for the count to grow, and
    // last() picks the newest card.
    const int before = NotificationSnackbar::shown(app.window()).size();
    typeAndLogin("demo@brimvale.test", "pw");
    ASSERT_TRUE(waitUntil([&] { return NotificationSnackbar::shown(app.window()).size() > before; }));
    EXPECT_EQ(NotificationSnackbar::shown(app.window()).last(), c.message);
    ASSERT_NE(login(), nullptr) << "stays on the sign-in screen";
    EXPECT_EQ(login()->emailField()->text(), "demo@brimvale.test") << "fields kept";
  }
  app.screenshot("login-failures");
  // The 8-second limit leaves room for the newest card to live out its 5 seconds.
  ASSERT_TRUE(waitUntil([&] { return NotificationSnackbar::shown(app.window()).isEmpty(); }, 8000))
      << "each card goes after 5 seconds";
  // Several of the replies had status 200, and still none of them led to a stored token.
  EXPECT_FALSE(app.runtime().store->contains("auth_token"));
  (void)closedPort;
}

TEST_F(SignInTest, DeadServerShowsTheConnectionMessage) {
  int closedPort;
  {
    TestPeer gone;
    // The peer is destroyed at the end of this block, which leaves a port number that nothing
    // listens on.
    closedPort = gone.port();
  }
  // A second harness is needed because the fixture's own one already points at the living peer.
  // That one is never started in this test.
  AppHarness offline(QStringLiteral("http://127.0.0.1:%1").arg(closedPort));
  offline.start();
  auto* screen = qobject_cast<LoginScreen*>(offline.currentScreen());
  ASSERT_NE(screen, nullptr);
  QTest::keyClicks(screen->emailField(), "demo@brimvale.test");
  QTest::mouseClick(screen->loginButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return !NotificationSnackbar::shown(offline.window()).isEmpty(); }));
  EXPECT_EQ(NotificationSnackbar::shown(offline.window()).first(), "some thing went wrong, try again later");
}

TEST_F(SignInTest, PressingLoginTwiceSendsTwoRequests) {
  // The 400 ms delay keeps the first request unanswered while the second click is made. The reply
  // has no mfaRequired at all, which also counts as no code needed.
  peer.script("/api/v1/sign-in/email", {200, R"({"token":"tok-slow"})", "application/json", std::chrono::milliseconds(400)});
  app.start();
  typeAndLogin("demo@brimvale.test", "pw");
  ASSERT_TRUE(waitUntil([&] { return login()->loginButton()->isLoading(); }));
  // The button still takes clicks while it shows that it is loading.
  QTest::mouseClick(login()->loginButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return home() != nullptr; }));
  // Counted by path, because the home screen adds requests of its own to the record.
  const auto signIns = [&] {
    const auto all = peer.requests();
    return std::count_if(all.begin(), all.end(), [](const auto& r) { return r.path == "/api/v1/sign-in/email"; });
  };
  ASSERT_TRUE(waitUntil([&] { return signIns() == 2; }));
  // Longer than the 400 ms reply delay, so the second answer comes in while the home screen is up
  // and must not disturb it.
  QTest::qWait(500);
  EXPECT_EQ(signIns(), 2);
  EXPECT_NE(home(), nullptr);
  EXPECT_EQ(app.runtime().store->getString("auth_token"), QStringLiteral("tok-slow"));
}

// Starts from a stored token, so the application opens on the home screen without going through
// the sign-in form.
class SignedInTest : public SignInTest {
 protected:
  void startSignedIn() {
    auto store = app.config().open();
    await(test_support::storeCredential(*store, "auth_token", "tok-SECRET-session", app.marketUrl()));
    // Lets go of this store before the application opens its own on the same configuration.
    store.reset();
    app.start();
    ASSERT_NE(home(), nullptr);
  }
  SettingsPage* openSettings() {
    home()->tabBar()->setCurrentIndex(6);
    return qobject_cast<SettingsPage*>(home()->currentPage());
  }
};

TEST_F(SignedInTest, SettingsPageSavesAndShowsStoredValues) {
  startSignedIn();
  auto* page = openSettings();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->ormixField()->text(), "");
  EXPECT_EQ(page->hiveField()->toPlainText(), "");
  QTest::keyClicks(page->ormixField(), "key-SECRET-ormix");
  // 12 characters repeated 12 times make 144, enough to wrap onto further rows. Both keys carry
  // the SECRET marker; the farm number doesn't, because it is expected in the file.
  page->hiveField()->setPlainText(QString("hive-SECRET-").repeated(12));
  QTest::keyClicks(page->farmField(), "4242");
  QTest::mouseClick(page->saveButton(), Qt::LeftButton);
  // Compared as a whole, so a notice that merely begins this way, such as one about keys kept for
  // a single run, doesn't pass.
  ASSERT_TRUE(waitUntil([&] { return notices::current(app.window()) == "Settings saved!"; }));
  app.screenshot("settings-light");

  // Leaving the tab destroys the page, so the old pointer must not be used again. openSettings()
  // hands out the new page, whose fields can only have come from storage.
  home()->tabBar()->setCurrentIndex(0);
  page = openSettings();
  EXPECT_EQ(page->ormixField()->text(), "key-SECRET-ormix") << "re-read when the page is built again";
  EXPECT_EQ(page->farmField()->text(), "4242");
  EXPECT_GT(page->hiveField()->height(), page->ormixField()->height()) << "a long token wraps and the field grows";

  const QByteArray file = app.config().fileText();
  EXPECT_FALSE(file.contains("SECRET")) << file.toStdString();
  // Shows that the file was really written, so the missing marker isn't just the result of an
  // empty file.
  EXPECT_TRUE(file.contains("4242"));
  for (const auto& line : test_support::log_capture::lines()) EXPECT_FALSE(line.contains("SECRET")) << line.toStdString();
}

TEST_F(SignedInTest, ThemeButtonShowsSunThenMoon) {
  startSignedIn();
  auto* page = openSettings();
  EXPECT_FALSE(page->themeButton()->property("showsMoon").toBool());
  QTest::mouseClick(page->themeButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return page->themeButton()->property("showsMoon").toBool(); }));
  // Needs no wait of its own: the flag is already stored once the button shows the moon.
  EXPECT_EQ(app.runtime().store->getBool("isDarkTheme"), true);
  app.screenshot("settings-dark");
}

TEST_F(SignedInTest, LinksOpenOnlyWhenTheyCan) {
  startSignedIn();
  auto* page = openSettings();
  QList<QUrl> opened;
  // Records each address instead of launching anything, and returns true as if it had opened. The
  // function refers to the local list, so it has to be taken out again before the test ends.
  url_launcher::setOpener([&](const QUrl& url) {
    opened << url;
    return true;
  });
  // The second piece between double quotes is the link target: in a text like <a href="X">,
  // section 1 is X. Emitting the signal by hand stands for a click on the link.
  for (auto* label : page->findChildren<QLabel*>())
    if (label->accessibleName().startsWith("Get ")) Q_EMIT label->linkActivated(label->text().section('"', 1, 1));
  // A script address must not reach the opener, which is why the count below stays at two.
  Q_EMIT page->findChildren<QLabel*>().first()->linkActivated("javascript:alert(1)");
  url_launcher::setOpener({});
  ASSERT_EQ(opened.size(), 2);
  EXPECT_EQ(opened[0].toString(), peer.baseUrl() + "/account#keys");
  EXPECT_EQ(opened[1].toString(), peer.baseUrl() + "/hive-id/auth/realms/id/account/sessions");
}

TEST_F(SignedInTest, LogoutAndResetSignOut) {
  startSignedIn();
  auto& workers = ServiceRegistry::instance().get<WorkersRepository>();
  // Gives the reset some worker credentials to remove besides the token and the farm number.
  await(workers.appendCredentials({{"1", "rig", "pw", ""}}));
  auto* page = openSettings();
  QTest::keyClicks(page->farmField(), "77");
  QTest::mouseClick(page->saveButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return app.runtime().store->contains("farmId"); }));

  QTest::mouseClick(page->resetButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return login() != nullptr; }));
  // The same store object serves through the sign-out and the next sign-in, so this reference
  // stays in use to the end of the test.
  auto& store = *app.runtime().store;
  ASSERT_TRUE(waitUntil([&] { return !store.contains("farmId"); })) << "the removals finish in the background";
  EXPECT_FALSE(store.contains("auth_token"));
  EXPECT_FALSE(store.contains("farmId"));
  EXPECT_FALSE(store.contains("workers_credentials"));
  // Asks the repository as well as the store, so a copy of the credentials held in memory would be
  // noticed.
  EXPECT_TRUE(workers.getSavedCredentials().isEmpty());

  peer.script("/api/v1/sign-in/email", {200, R"({"token":"again"})"});
  typeAndLogin("demo@brimvale.test", "pw");
  ASSERT_TRUE(waitUntil([&] { return home() != nullptr; }));
  page = openSettings();
  // Signing in again doesn't bring the old farm number 77 back.
  EXPECT_EQ(page->farmField()->text(), "");

  QTest::mouseClick(page->logoutButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return login() != nullptr; }));
  EXPECT_FALSE(store.contains("auth_token"));
}

}  // namespace
