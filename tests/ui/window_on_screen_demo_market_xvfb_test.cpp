// The main window on real X screens (Xvfb) of the sizes people have: the first window fits
// the screen with every tab and button on it, and a later start opens where the person left
// it, clamped to the screen.

#include "infrastructure/storage/preferences_store.h"
#include "presentation/screens/home_screen.h"
#include "presentation/screens/gpu_tab/main_tab.h"
#include "support/app_harness.h"
#include "support/demo_market_harness.h"
#include "support/qt_wait.h"
#include "support/stored_credentials.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using test_support::await;
using test_support::waitUntil;

namespace {

// Starts the program on an X server against a demo marketplace and checks where its main window
// lands. Each test begins with a stored sign-in, so that starting leads to the home screen, and
// starts the app with the placement the program itself uses. Window geometry is read only after
// the window is exposed. The later-start test stops and starts one harness, so its runs share one
// configuration, and the geometry kept there is what links them.
class WindowOnScreenTest : public ::testing::Test {
 protected:
  demo_market_test::Harness market{demo_market_test::testSettings(20)};
  AppHarness app{QString::fromStdString(market.url())};

  void SetUp() override {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "runs on an X server";
    auto store = app.config().open();
    await(test_support::storeCredential(*store, "auth_token", QString::fromStdString(market.signIn()), app.marketUrl()));
  }

  QRect screen() const { return QGuiApplication::primaryScreen()->availableGeometry(); }
  HomeScreen* home() const { return qobject_cast<HomeScreen*>(app.currentScreen()); }
  static QRect onScreen(const QWidget* widget) { return QRect(widget->mapToGlobal(QPoint()), widget->size()); }
  // Visible alone is not enough: the native window must also be exposed before its geometry and
  // the widgets' positions are worth reading.
  bool settled() { return waitUntil([&] { return app.window()->isVisible() && app.window()->windowHandle()->isExposed(); }); }
};

TEST_F(WindowOnScreenTest, TheFirstWindowAndEverythingOnItFitTheScreen) {
  const QString wanted = qEnvironmentVariable("BRIMVALE_TEST_SCREEN");
  // The variable names the expected screen as width x height, so a run on another size, or with
  // the variable unset, stops here.
  ASSERT_EQ(QStringLiteral("%1x%2").arg(screen().width()).arg(screen().height()), wanted);
  app.start(AppHarness::Placement::AsTheProgram);
  ASSERT_TRUE(settled());
  ASSERT_NE(home(), nullptr);
  EXPECT_TRUE(screen().contains(app.window()->frameGeometry()))
      << app.window()->frameGeometry().width() << "x" << app.window()->frameGeometry().height();
  QTabBar* tabs = home()->tabBar();
  // tabRect is relative to the tab bar, so its corner is mapped to global coordinates. The last
  // tab reaches farthest along the bar.
  const QRect lastTab(tabs->mapToGlobal(tabs->tabRect(tabs->count() - 1).topLeft()), tabs->tabRect(tabs->count() - 1).size());
  EXPECT_TRUE(screen().contains(lastTab)) << "the \"Settings\" tab is on the screen";
  auto* tab = qobject_cast<MainTab*>(home()->currentPage());
  ASSERT_NE(tab, nullptr);
  EXPECT_TRUE(screen().contains(onScreen(tab->updateButton()))) << "the update button is on the screen";
}

TEST_F(WindowOnScreenTest, ALaterStartOpensWhereThePersonLeftIt) {
  app.start(AppHarness::Placement::AsTheProgram);
  ASSERT_TRUE(settled());
  const QRect left(screen().left() + 40, screen().top() + 30, 900, 600);
  app.window()->setGeometry(left);
  ASSERT_TRUE(waitUntil([&] { return app.window()->geometry().size() == left.size(); }));
  // The geometry the window really got is the reference, not the one asked for: the wait above
  // checks the size only.
  const QRect shown = app.window()->geometry();
  app.window()->close();
  app.stop();

  app.start(AppHarness::Placement::AsTheProgram);
  ASSERT_TRUE(settled());
  EXPECT_EQ(app.window()->geometry(), shown);
  app.stop();

  // Left larger than this screen (another monitor, another resolution): clamped to it.
  auto store = app.config().open();
  // Starts 200 pixels left of the origin and is 4000x3000, so both the position and the size have
  // to change to fit.
  await(store->setString("window_geometry", R"({"x":-200,"y":50,"width":4000,"height":3000,"maximized":false})"));
  store.reset();
  app.start(AppHarness::Placement::AsTheProgram);
  ASSERT_TRUE(settled());
  EXPECT_TRUE(screen().contains(app.window()->frameGeometry()));
}

}  // namespace
