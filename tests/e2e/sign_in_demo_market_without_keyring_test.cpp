// The whole client on a desktop session where no keyring answers (a new account whose keyring
// was never set up, or whose set-up prompt was cancelled): this test runs on a session bus of
// its own on which no secret service can be started. Signing in must still work for the run,
// say plainly that the token is kept for this run only, and never crash.

#include "shell/my_app.h"
#include "infrastructure/storage/preferences_store.h"
#include "presentation/components/brand_line_edit.h"
#include "presentation/elements/notices.h"
#include "presentation/screens/home_screen.h"
#include "presentation/screens/login_screen.h"
#include "presentation/screens/settings_screen.h"
#include "support/app_harness.h"
#include "support/demo_market_harness.h"
#include "support/qt_wait.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <gtest/gtest.h>

using test_support::waitUntil;

namespace {

class SignInWithoutKeyringTest : public ::testing::Test {
 protected:
  demo_market_test::Harness market;
  AppHarness app{QString::fromStdString(market.url())};

  LoginScreen* login() const { return qobject_cast<LoginScreen*>(app.currentScreen()); }
  HomeScreen* home() const { return qobject_cast<HomeScreen*>(app.currentScreen()); }

  // As a person does it: e-mail, Tab, password, Enter.
  void typeSignIn() {
    const auto& account = market.market().settings().plain;
    QWidget* focused = QApplication::focusWidget();
    ASSERT_EQ(focused, static_cast<QWidget*>(login()->emailField())) << "the e-mail field has the focus";
    QTest::keyClicks(focused, QString::fromStdString(account.email));
    QTest::keyClick(focused, Qt::Key_Tab);
    QTest::keyClicks(QApplication::focusWidget(), QString::fromStdString(account.password));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  }
};

TEST_F(SignInWithoutKeyringTest, SigningInKeepsTheTokenForThisRunAndSaysSo) {
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) << "runs on a session bus of its own";
  app.start();
  ASSERT_NE(login(), nullptr);
  app.window()->activateWindow();
  ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == static_cast<QWidget*>(login()->emailField()); }));
  typeSignIn();
  ASSERT_TRUE(waitUntil([&] { return home() != nullptr; }, 15000)) << "signed in for this run";
  PreferencesStore& store = *app.runtime().store;
  EXPECT_TRUE(store.contains("auth_token"));
  EXPECT_TRUE(store.keptForThisRunOnly("auth_token"));
  EXPECT_FALSE(app.config().fileText().contains(store.getString("auth_token")->toUtf8())) << "never in clear text";
  ASSERT_TRUE(waitUntil([&] { return notices::current(app.window()).contains("keyring"); }, 15000))
      << "the person is told the sign-in is remembered for this run only";
  QTest::qWait(300);  // the window lays out the notice; this is where the crash was

  home()->tabBar()->setCurrentIndex(6);
  auto* settings = qobject_cast<SettingsPage*>(home()->currentPage());
  ASSERT_NE(settings, nullptr);
  QTest::mouseClick(settings->logoutButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return login() != nullptr; }, 15000));
  EXPECT_FALSE(store.contains("auth_token"));
}

}  // namespace
