// The program from start-up to the home tabs, over a throw-away configuration.

#include "app/blocs/app_bloc.h"
#include "app/blocs/theme_bloc.h"
#include "shell/my_app.h"
#include "presentation/navigation/router.h"
#include "app/service_registry.h"
#include "shell/splash.h"
#include "infrastructure/net/api_client.h"
#include "infrastructure/storage/preferences_store.h"
#include "infrastructure/services/settings_service.h"
#include "presentation/screens/home_screen.h"
#include "presentation/screens/login_screen.h"
#include "presentation/screens/two_step_auth_screen.h"
#include "presentation/styles/app_theme.h"
#include "support/app_harness.h"
#include "support/stored_credentials.h"
#include "support/test_peer.h"
#include "support/qt_wait.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QSplashScreen>
#include <QTabBar>
#include <QTest>
#include <gtest/gtest.h>

using test_support::await;
using test_support::waitUntil;

namespace {

// Runs the whole program from start-up to the home tabs over a throw-away configuration, and
// checks which screen and which look it begins with, how tabs and routes change, and that the
// theme is kept. Tests that need earlier data call this helper first: it opens a store, waits for
// the writes to finish and releases the store on return, so start() finds everything in place.
// Later changes go in as events to the blocs or calls to the router, and are then read back from
// the screen, the palette or the store.
void storeBeforeStart(TempConfig& config, const std::function<QCoro::Task<void>(PreferencesStore&)>& write) {
  auto store = config.open();
  // The coroutine lambdas passed in reach their captures through the function object, so it must
  // live until they finish. It does, because the wait ends before this function returns.
  await(write(*store));
}

QColor windowColour() { return QApplication::palette().color(QPalette::Window); }

TEST(StartupTest, FirstRunStartsLightOnTheSignInScreen) {
  AppHarness app;
  // Handed over before the start, so that start-up has a splash screen to take down.
  splash::preserve(new QSplashScreen(QPixmap(10, 10)));
  app.start();
  EXPECT_FALSE(splash::isShown()) << "removed once the first state is out";
  EXPECT_NE(qobject_cast<LoginScreen*>(app.currentScreen()), nullptr);
  EXPECT_EQ(windowColour(), app_theme::lightPalette().color(QPalette::Window));
  auto& registry = ServiceRegistry::instance();
  EXPECT_TRUE(registry.isRegistered<PreferencesStore>());
  EXPECT_TRUE(registry.isRegistered<ApiClient>());
  auto& settings = registry.get<SettingsService>();
  EXPECT_FALSE(settings.userAuthKey);
  EXPECT_FALSE(settings.ordersTableHeightFactor);
  app.screenshot("login-placeholder");
}

TEST(StartupTest, AStoredTokenEvenEmptyOpensTheHomeScreen) {
  AppHarness app;
  // An empty token is stored on purpose: it is its presence that opens the home screen, not its
  // content.
  storeBeforeStart(app.config(), [&app](PreferencesStore& s) { return test_support::storeCredential(s, "auth_token", "", app.marketUrl()); });
  app.start();
  auto* home = qobject_cast<HomeScreen*>(app.currentScreen());
  ASSERT_NE(home, nullptr);
  QStringList labels;
  for (int i = 0; i < home->tabBar()->count(); ++i) labels << home->tabBar()->tabText(i);
  // Order matters as well as the names, since tests select tabs by position: Settings is index 6.
  EXPECT_EQ(labels, (QStringList{"GPU", "Flash bid", "Worker list", "MARLO", "Watch list", "Black list", "Settings"}));
  EXPECT_EQ(home->tabBar()->currentIndex(), 0);
  app.screenshot("home-light");
}

TEST(StartupTest, ASignInKeptForAnotherMarketplaceAsksForANewOne) {
  TestPeer other;
  AppHarness app{other.baseUrl()};
  // Signed in, and the keys entered, at another marketplace address than this run's.
  storeBeforeStart(app.config(), [](PreferencesStore& s) -> QCoro::Task<void> {
    const QString there = QStringLiteral("http://127.0.0.1:9");
    // Both credentials are tied to the other address, so this run must neither use them nor send
    // them anywhere.
    co_await test_support::storeCredential(s, "auth_token", "tok-SECRET-elsewhere", there);
    co_await test_support::storeCredential(s, "userAuthKey", "key-SECRET-elsewhere", there);
  });
  app.start();
  EXPECT_NE(qobject_cast<LoginScreen*>(app.currentScreen()), nullptr) << "asked to sign in here";
  EXPECT_FALSE(ServiceRegistry::instance().get<SettingsService>().userAuthKey) << "the key is not this marketplace's";
  // Leaves time for requests made at start-up to arrive; otherwise the loop below might look at an
  // empty record.
  QTest::qWait(200);
  for (const auto& request : other.requests()) {
    EXPECT_EQ(request.body.find("SECRET"), std::string::npos) << request.path;
    for (const auto& [name, value] : request.headers) EXPECT_EQ(value.find("SECRET"), std::string::npos) << request.path;
  }
}

TEST(StartupTest, DarkFlagSwitchesTheLookAfterTheLoad) {
  AppHarness app;
  storeBeforeStart(app.config(), [&app](PreferencesStore& s) -> QCoro::Task<void> {
    co_await s.setBool("isDarkTheme", true);
    co_await test_support::storeCredential(s, "auth_token", "t", app.marketUrl());
  });
  app.start();
  // The dark look may come only after start() has returned, so the state is waited for before the
  // palette is read.
  ASSERT_TRUE(waitUntil([&] { return app.runtime().themeBloc->state().isDarkTheme; }));
  EXPECT_EQ(windowColour(), QColor(Qt::black));
  app.screenshot("home-dark");
}

// Once a start found nothing in the keyring, the next start waits for nothing: the stored look
// must still win over the default one.
TEST(StartupTest, AStoredDarkLookStaysWhenStartUpWaitsForNothing) {
  AppHarness app;
  storeBeforeStart(app.config(), [](PreferencesStore& s) { return s.setBool("isDarkTheme", true); });
  app.start();
  app.stop();
  // Makes sure the first run left its mark. Without it the second start would take the ordinary
  // path, and the test would prove nothing about the short one.
  ASSERT_TRUE(app.config().fileText().contains(R"("keyring_holds_nothing":true)"));
  app.start();
  // Read at once, without waiting: the stored look has to be in force by the time start() returns.
  EXPECT_TRUE(app.runtime().themeBloc->state().isDarkTheme);
  EXPECT_EQ(windowColour(), QColor(Qt::black));
  QTest::qWait(50);
  EXPECT_EQ(windowColour(), QColor(Qt::black)) << "nothing applies the default look afterwards";
}

TEST(StartupTest, TabPagesAreBuiltWhenSelectedAndDestroyedWhenLeft) {
  AppHarness app;
  storeBeforeStart(app.config(), [&app](PreferencesStore& s) { return test_support::storeCredential(s, "auth_token", "t", app.marketUrl()); });
  app.start();
  auto* home = qobject_cast<HomeScreen*>(app.currentScreen());
  ASSERT_NE(home, nullptr);
  // A QPointer turns null when its widget is destroyed, which lets the test see the deletion
  // without touching freed memory.
  QPointer<QWidget> first = home->currentPage();
  ASSERT_TRUE(first);
  home->tabBar()->setCurrentIndex(6);
  // Widgets released with deleteLater() go only when their deferred-delete events are handled, so
  // these are delivered here by hand.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(first) << "the left page is gone";
  QPointer<QWidget> settings = home->currentPage();
  home->tabBar()->setCurrentIndex(0);
  // Going away and back leaves a settings page showing, but the one remembered above has to be
  // gone.
  home->tabBar()->setCurrentIndex(6);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(settings);
  EXPECT_NE(home->currentPage(), nullptr) << "built again";
  EXPECT_EQ(home->currentPage()->objectName(), "page:Settings");
}

TEST(StartupTest, SignOutSwapsTheHomeScreenInPlaceAndLosesTheTab) {
  AppHarness app;
  storeBeforeStart(app.config(), [&app](PreferencesStore& s) { return test_support::storeCredential(s, "auth_token", "t", app.marketUrl()); });
  app.start();
  auto* home = qobject_cast<HomeScreen*>(app.currentScreen());
  ASSERT_NE(home, nullptr);
  // Any tab other than the first will do. If the old screen were reused, index 3 would still be
  // selected at the end.
  home->tabBar()->setCurrentIndex(3);
  auto* router = app.runtime().root->router();
  const QStringList routes = router->routeStack();
  // Sent straight to the bloc, so that only the sign-in state changes and no route is asked for.
  app.runtime().appBloc->add(AppAuthChanged{false});
  ASSERT_TRUE(waitUntil([&] { return qobject_cast<LoginScreen*>(app.currentScreen()) != nullptr; }));
  EXPECT_EQ(router->routeStack(), routes) << "no navigation happened";
  app.runtime().appBloc->add(AppAuthChanged{true});
  ASSERT_TRUE(waitUntil([&] { return qobject_cast<HomeScreen*>(app.currentScreen()) != nullptr; }));
  EXPECT_EQ(qobject_cast<HomeScreen*>(app.currentScreen())->tabBar()->currentIndex(), 0);
}

TEST(StartupTest, NamedRoutesShowTheirScreensWhateverTheSignInState) {
  AppHarness app;
  storeBeforeStart(app.config(), [&app](PreferencesStore& s) { return test_support::storeCredential(s, "auth_token", "t", app.marketUrl()); });
  app.start();
  auto* router = app.runtime().root->router();
  // The arguments travel with the route: "abc" comes out again as the screen's token.
  router->pushNamed("/mfa", {{"token", "abc"}});
  auto* mfa = qobject_cast<TwoStepAuthScreen*>(router->currentWidget());
  ASSERT_NE(mfa, nullptr);
  EXPECT_EQ(mfa->token(), "abc");
  router->pushNamedAndRemoveAll("/login");
  EXPECT_NE(qobject_cast<LoginScreen*>(router->currentWidget()), nullptr);
  // The home and code routes are both gone from the stack, not just covered by the new one.
  EXPECT_EQ(router->routeStack(), QStringList{"/login"});
  router->pushNamed("/nowhere");
  EXPECT_EQ(router->currentRoute(), "/login") << "unknown routes change nothing";
}

TEST(StartupTest, ThemeToggleIsStoredThenShown) {
  AppHarness app;
  app.start();
  auto& theme = *app.runtime().themeBloc;
  theme.add(ToggleThemeEvent{});
  ASSERT_TRUE(waitUntil([&] { return theme.state().isDarkTheme; }));
  // Storing comes before showing, so once the state has changed the stored flag can be read
  // without another wait.
  EXPECT_EQ(app.runtime().store->getBool("isDarkTheme"), true);
  EXPECT_EQ(windowColour(), QColor(Qt::black));
  theme.add(ToggleThemeEvent{});
  ASSERT_TRUE(waitUntil([&] { return !theme.state().isDarkTheme; }));
  EXPECT_EQ(app.runtime().store->getBool("isDarkTheme"), false);
  EXPECT_EQ(windowColour(), app_theme::lightPalette().color(QPalette::Window));
}

TEST(StartupTest, KeyringWarningIsShownToTheUser) {
  AppHarness app;
  // A damaged preferences file is one of the things the user is told about at start.
  {
    QFile file(app.config().preferencesFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Replaces the whole file with JSON that breaks off. The block closes it, so the text is on
    // disk before the application starts.
    file.write("{broken");
  }
  app.start();
  // Only a visible label counts; a warning that exists but stays hidden leaves this false.
  bool shown = false;
  for (auto* label : app.window()->findChildren<QLabel*>())
    if (label->isVisible() && label->text().contains("could not be used")) shown = true;
  EXPECT_TRUE(shown);
  app.screenshot("startup-warning");
}

}  // namespace
