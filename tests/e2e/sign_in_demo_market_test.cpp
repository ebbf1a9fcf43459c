// The whole client against the demo marketplace: both demo accounts sign in through the real
// screens, a wrong code turns the cells red, sign-out returns to the sign-in screen.

#include "app/blocs/app_bloc.h"
#include "shell/my_app.h"
#include "infrastructure/storage/preferences_store.h"
#include "presentation/components/brand_line_edit.h"
#include "presentation/components/code_field.h"
#include "presentation/elements/buttons/button_primary.h"
#include "presentation/elements/notification_snackbar.h"
#include "presentation/screens/home_screen.h"
#include "presentation/screens/login_screen.h"
#include "presentation/screens/settings_screen.h"
#include "presentation/screens/two_step_auth_screen.h"
#include "support/app_harness.h"
#include "support/demo_market_harness.h"
#include "support/qt_wait.h"

#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <gtest/gtest.h>

using test_support::waitUntil;

namespace {

// GoogleTest builds a new fixture for each test, so every test gets its own marketplace and
// client, and no sign-in carries over from one test to the next.
class SignInDemoMarketTest : public ::testing::Test {
 protected:
  // Declared before the client because the client's initializer reads this marketplace's URL;
  // members are also destroyed in reverse order, so the client goes first.
  demo_market_test::Harness market;
  AppHarness app{QString::fromStdString(market.url())};

  // These casts give null while another screen is current, so waiting for a non-null result is how
  // the tests wait for navigation.
  LoginScreen* login() const { return qobject_cast<LoginScreen*>(app.currentScreen()); }
  HomeScreen* home() const { return qobject_cast<HomeScreen*>(app.currentScreen()); }
  TwoStepAuthScreen* codeScreen() const { return qobject_cast<TwoStepAuthScreen*>(app.currentScreen()); }

  // Returns right after the click, without waiting for the outcome, so the caller must wait for
  // the screen or message it expects. A failed assertion here leaves only this helper, not the
  // test.
  void signIn(const sim::DemoAccount& account) {
    ASSERT_NE(login(), nullptr);
    QTest::keyClicks(login()->emailField(), QString::fromStdString(account.email));
    QTest::keyClicks(login()->passwordField(), QString::fromStdString(account.password));
    QTest::mouseClick(login()->loginButton(), Qt::LeftButton);
  }
};

TEST_F(SignInDemoMarketTest, PlainAccountSignsInAndOut) {
  app.start();
  signIn(market.market().settings().plain);
  ASSERT_TRUE(waitUntil([&] { return home() != nullptr; }, 10000));
  EXPECT_TRUE(app.runtime().store->contains("auth_token"));
  home()->tabBar()->setCurrentIndex(6);
  auto* settings = qobject_cast<SettingsPage*>(home()->currentPage());
  ASSERT_NE(settings, nullptr);
  QTest::mouseClick(settings->logoutButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return login() != nullptr; }));
  // The token must already be gone by the time the sign-in screen is back.
  EXPECT_FALSE(app.runtime().store->contains("auth_token"));
}

TEST_F(SignInDemoMarketTest, CodeAccountNeedsTheRightCode) {
  app.start();
  const auto& account = market.market().settings().withCode;
  signIn(account);
  ASSERT_TRUE(waitUntil([&] { return codeScreen() != nullptr; }, 10000));
  auto* cells = codeScreen()->codeField();
  // Always differs from the account's code: a code of "000000" gives "111111", any other gives
  // "000000".
  const QString wrong = account.code == "000000" ? "111111" : "000000";
  // No button is pressed here; typing the code is enough to have it checked.
  QTest::keyClicks(cells, wrong);
  ASSERT_TRUE(waitUntil([&] { return cells->hasError(); }, 10000)) << "a rejected code turns the cells red";
  EXPECT_FALSE(app.runtime().store->contains("auth_token"));
  cells->clear();
  QTest::keyClicks(cells, QString::fromStdString(account.code));
  ASSERT_TRUE(waitUntil([&] { return home() != nullptr; }, 10000));
  EXPECT_TRUE(app.runtime().store->contains("auth_token"));
}

TEST_F(SignInDemoMarketTest, WrongPasswordShowsTheMappedMessage) {
  app.start();
  // A copy, unlike the reference in the code test, so the wrong password does not alter the
  // marketplace's own settings.
  auto account = market.market().settings().plain;
  account.password = "not-the-password";
  signIn(account);
  ASSERT_TRUE(waitUntil([&] { return !NotificationSnackbar::shown(app.window()).isEmpty(); }, 10000));
  EXPECT_FALSE(NotificationSnackbar::shown(app.window()).first().isEmpty());
  EXPECT_NE(login(), nullptr);
}

}  // namespace
