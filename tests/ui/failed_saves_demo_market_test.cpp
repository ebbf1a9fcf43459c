// What the person sees when the preferences cannot be written, and how texts from outside
// (server messages) are shown: as they are, never as markup.

#include "app/blocs/theme_bloc.h"
#include "shell/my_app.h"
#include "infrastructure/storage/preferences_store.h"
#include "presentation/elements/notices.h"
#include "presentation/elements/notification_snackbar.h"
#include "presentation/screens/home_screen.h"
#include "presentation/screens/gpu_tab/main_tab.h"
#include "presentation/screens/gpu_tab/tab_divider.h"
#include "presentation/screens/settings_screen.h"
#include "support/app_harness.h"
#include "support/demo_market_harness.h"
#include "support/qt_wait.h"
#include "support/stored_credentials.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using test_support::await;
using test_support::waitUntil;

namespace {

// Runs the program against an in-process marketplace with a session stored beforehand, so start()
// opens the home screen. A test then swaps the preferences folder for a plain file and triggers a
// save through the UI, expecting a red notice.
class FailedSavesTest : public ::testing::Test {
 protected:
  // Declared above the program because members are built in this order and the next initialiser
  // reads market.url(). They go in reverse, so the program is destroyed while the marketplace
  // still exists.
  demo_market_test::Harness market{demo_market_test::testSettings(20)};
  AppHarness app{QString::fromStdString(market.url())};

  void SetUp() override {
    auto store = app.config().open();
    await(test_support::storeCredential(*store, "auth_token", QString::fromStdString(market.signIn()), app.marketUrl()));
  }
  void TearDown() override {
    // The program stops first, so it no longer uses the path while it changes from file to folder.
    app.stop();
    // Give the folder back so the temporary folder can be removed.
    QFile::remove(app.config().path());
    // mkpath() also accepts a folder that already exists, so a test that broke nothing passes
    // through here as well.
    QDir().mkpath(app.config().path());
  }

  HomeScreen* home() const { return qobject_cast<HomeScreen*>(app.currentScreen()); }

  // The folder turns into a plain file: nothing can be written there any more (root ignores
  // file modes, so taking write permission away would not do).
  void breakThePreferencesFolder() {
    // The folder has to go first: a file cannot be opened for writing under a name a folder holds.
    ASSERT_TRUE(QDir(app.config().path()).removeRecursively());
    QFile file(app.config().path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }

  bool redNoticeStartingWith(const QString& start) {
    return waitUntil([&] { return notices::current(app.window()).startsWith(start); }, 5000);
  }
};

TEST_F(FailedSavesTest, TheThemeButtonSaysWhenTheChoiceCannotBeKept) {
  app.start();
  ASSERT_NE(home(), nullptr);
  home()->tabBar()->setCurrentIndex(6);
  auto* settings = qobject_cast<SettingsPage*>(home()->currentPage());
  ASSERT_NE(settings, nullptr);
  breakThePreferencesFolder();
  // Broken after the page is up and before the click, so the save set off here is the one that
  // fails.
  QTest::mouseClick(settings->themeButton(), Qt::LeftButton);
  EXPECT_TRUE(redNoticeStartingWith("Saving error: ")) << notices::current(app.window()).toStdString();
  EXPECT_FALSE(app.runtime().themeBloc->state().isDarkTheme) << "the look stays as it is stored";
}

TEST_F(FailedSavesTest, TheDividerSaysWhenItsPlaceCannotBeKept) {
  app.start();
  auto* tab = qobject_cast<MainTab*>(home()->currentPage());
  ASSERT_NE(tab, nullptr);
  breakThePreferencesFolder();
  tab->divider()->setFocus();
  QTest::keyClick(tab->divider(), Qt::Key_Up);
  EXPECT_TRUE(redNoticeStartingWith("Saving error: ")) << notices::current(app.window()).toStdString();
}

TEST_F(FailedSavesTest, TextsFromOutsideAreShownAsTheyAre) {
  app.start();
  const QString hostile = QStringLiteral("<b>Refused</b> <img src=\"https://example.invalid/x.png\"> &amp;");
  notices::show(app.window(), hostile);
  NotificationSnackbar::show(app.window(), hostile);
  int shown = 0;
  for (auto* label : app.window()->findChildren<QLabel*>()) {
    // text() returns the raw string whatever the format, so this finds the labels even if they
    // would render the markup.
    if (label->text() != hostile) continue;
    ++shown;
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->parent()->objectName().toStdString();
  }
  // One label from each call. Without this count the loop would pass with nothing found.
  EXPECT_EQ(shown, 2);
}

}  // namespace
