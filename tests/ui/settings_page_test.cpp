// The settings page under a demanding user: very long tokens, line breaks in keys, and a
// keyring that does not answer.

#include "infrastructure/storage/preferences_store.h"
#include "presentation/components/token_field.h"
#include "presentation/elements/notices.h"
#include "presentation/screens/home_screen.h"
#include "presentation/screens/settings_screen.h"
#include "support/app_harness.h"
#include "support/fake_vaults.h"
#include "support/qt_wait.h"
#include "support/stored_credentials.h"
#include "support/test_peer.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QToolButton>
#include <QTest>
#include <gtest/gtest.h>

using test_support::await;
using test_support::waitUntil;

namespace {

// Drives the settings page inside a running application, with a loopback peer standing in as the
// server, and checks its layout, its handling of line breaks and what it reports when the keyring
// refuses writes. A test first signs in through startSignedIn(), which puts credentials into the
// store before the application starts, and then takes the page from openSettings(). Anything that
// start-up itself must see, such as a replacement vault, has to be in place before startSignedIn()
// runs.
class SettingsPageTest : public ::testing::Test {
 protected:
  TestPeer peer;
  // Declared after peer because members are built in order and the address is needed here.
  // Destruction runs the other way, so the application goes before the server it talks to.
  AppHarness app{peer.baseUrl()};

  HomeScreen* home() const { return qobject_cast<HomeScreen*>(app.currentScreen()); }
  void startSignedIn(const QString& hiveKey = {}) {
    auto store = app.config().open();
    await(test_support::storeCredential(*store, "auth_token", "tok", app.marketUrl()));
    if (!hiveKey.isEmpty()) await(test_support::storeCredential(*store, "hiveKey", hiveKey, app.marketUrl()));
    // The test's own store is let go before the application starts and opens the same
    // configuration.
    store.reset();
    app.start();
    ASSERT_NE(home(), nullptr);
  }
  SettingsPage* openSettings() {
    // Tabs count from 0, so 6 is the seventh and last one, Settings.
    home()->tabBar()->setCurrentIndex(6);
    auto* page = qobject_cast<SettingsPage*>(home()->currentPage());
    QTest::qWait(50);  // laid out at its real width
    return page;
  }
  int rowHeight(const SettingsPage* page) const { return page->hiveField()->fontMetrics().lineSpacing(); }
};

TEST_F(SettingsPageTest, AVeryLongTokenScrollsInsideThePageAndTheField) {
  startSignedIn();
  auto* page = openSettings();
  const QSize window = app.window()->size();
  // 10 characters repeated 1000 times give 10,000 without a single space, so the field can't rely
  // on word boundaries for wrapping.
  page->hiveField()->setPlainText(QString("0123456789").repeated(1000));
  QTest::qWait(50);
  EXPECT_EQ(app.window()->size(), window) << "the window keeps its size";
  EXPECT_LE(page->hiveField()->height(), (TokenField::kMostRows + 2) * rowHeight(page)) << "the field stops growing";
  EXPECT_TRUE(page->hiveField()->verticalScrollBar()->isVisible()) << "and scrolls";
  app.screenshot("settings-long-token-field");

  // A short window: the buttons are reached by scrolling the page.
  app.window()->resize(window.width(), 420);
  QTest::qWait(50);
  auto* scroll = page->findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  scroll->ensureWidgetVisible(page->resetButton());
  QTest::qWait(20);
  // The button's rectangle is moved into viewport coordinates. contains() wants the whole
  // rectangle inside, so a button that is only partly scrolled into view fails.
  const QRect reset(page->resetButton()->mapTo(scroll->viewport(), QPoint()), page->resetButton()->size());
  EXPECT_TRUE(scroll->viewport()->rect().contains(reset)) << "Reset can be scrolled to";
  app.screenshot("settings-long-token");
}

TEST_F(SettingsPageTest, AStoredLongTokenShowsOnAsManyRowsAsItTakes) {
  startSignedIn(QString("hive-token-").repeated(30));
  auto* page = openSettings();
  // 11 characters repeated 30 times make 330, too many for one row at the page's width.
  EXPECT_GE(page->hiveField()->rows(), 2);
  EXPECT_GE(page->hiveField()->height(), 2 * rowHeight(page)) << "not clipped to one row";
}

TEST_F(SettingsPageTest, AShortTokenTakesOneRowWithoutAScrollBar) {
  startSignedIn("hive-token");
  auto* page = openSettings();
  EXPECT_EQ(page->hiveField()->rows(), 1);
  EXPECT_FALSE(page->hiveField()->verticalScrollBar()->isVisible());
}

// The page scrolls inside a scroll area, which paints a light background of its own unless told
// not to: in the dark theme the white labels then stand on light grey.
TEST_F(SettingsPageTest, TheDarkThemeIsDarkBehindTheFields) {
  startSignedIn();
  auto* page = openSettings();
  QTest::mouseClick(page->themeButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return page->themeButton()->property("showsMoon").toBool(); }));
  QTest::qWait(300);  // the theme fades in
  app.screenshot("settings-dark-page");
  const QImage shot = app.window()->grab().toImage();
  // Between the first field and the next label, in the page's left margin.
  const QPoint behind = page->ormixField()->mapTo(app.window(), QPoint(-8, page->ormixField()->height() + 6));
  // Lightness runs from 0 to 255, so a light grey backdrop lands far above 64.
  EXPECT_LT(QColor(shot.pixel(behind)).lightness(), 64) << QColor(shot.pixel(behind)).name().toStdString();
  // Every field is outlined, the growing token field as the one-line ones.
  for (QWidget* field : std::initializer_list<QWidget*>{page->ormixField(), page->hiveField()}) {
    // x = 0 at half height hits the left outline, well away from the corners.
    const QPoint edge = field->mapTo(app.window(), QPoint(0, field->height() / 2));
    EXPECT_GT(QColor(shot.pixel(edge)).lightness(), 80) << field->accessibleName().toStdString();
  }
}

TEST_F(SettingsPageTest, KeysStaySingleLine) {
  startSignedIn();
  auto* page = openSettings();
  page->hiveField()->setFocus();
  QTest::keyClicks(page->hiveField(), "abc");
  QTest::keyClick(page->hiveField(), Qt::Key_Return);
  QTest::keyClicks(page->hiveField(), "def");
  EXPECT_EQ(page->hiveField()->toPlainText(), "abcdef") << "Enter adds no line break";

  // Holds a line feed, a tab, a Unicode line separator and a CR LF pair. With all of them dropped,
  // "token" is left, added after the typed "abcdef".
  QApplication::clipboard()->setText("to\nk\te\u2028n\r\n");
  page->hiveField()->paste();
  EXPECT_EQ(page->hiveField()->toPlainText(), "abcdeftoken");
  page->ormixField()->setFocus();
  page->ormixField()->paste();
  EXPECT_EQ(page->ormixField()->text(), "token");

  // A stored or otherwise injected line break is refused at saving, with nothing stored.
  page->hiveField()->setPlainText("line\nbreak");
  QTest::mouseClick(page->saveButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return notices::current(app.window()).startsWith("Saving error: "); }));
  EXPECT_TRUE(notices::current(app.window()).contains("Hive API token")) << notices::current(app.window()).toStdString();
  EXPECT_FALSE(app.runtime().store->contains("hiveKey"));
  // The Ormix field still holds the valid "token" pasted above, so one bad field keeps the good
  // one from being stored too.
  EXPECT_FALSE(app.runtime().store->contains("userAuthKey"));
}

TEST_F(SettingsPageTest, SavingWithAKeyringThatDoesNotAnswerShowsProgressAndTheTruth) {
  auto vault = std::make_shared<RefusingVault>(app.config().service());
  // Must come before startSignedIn(), which opens the store. The vault still accepts writes at
  // that point, so the sign-in token can be kept; refusal is switched on afterwards.
  app.useVault(vault);
  startSignedIn();
  auto* page = openSettings();
  vault->refuseWrites = true;
  vault->refusalDelay = std::chrono::milliseconds(800);
  QTest::keyClicks(page->ormixField(), "key-1");
  QTest::mouseClick(page->saveButton(), Qt::LeftButton);
  // Read without waiting: the button has to be disabled by the time the click returns. The 800 ms
  // delay keeps the save pending meanwhile.
  EXPECT_FALSE(page->saveButton()->isEnabled()) << "progress is shown while the keyring is waited for";
  EXPECT_EQ(page->saveButton()->text(), "Saving…");
  ASSERT_TRUE(waitUntil([&] { return page->saveButton()->isEnabled(); }, 10000));
  // value(0) gives an empty string when no notice matches, and the contains() checks below then
  // fail instead of reading past the end.
  const QString notice = notices::all(app.window()).filter("Settings saved").value(0);
  EXPECT_NE(notice, "Settings saved!");
  EXPECT_TRUE(notice.contains("for this run only")) << notice.toStdString();
  EXPECT_TRUE(notice.contains("Ormix API key")) << notice.toStdString();
  EXPECT_EQ(app.runtime().store->getString("userAuthKey"), QStringLiteral("key-1")) << "kept for this run";
}

}  // namespace
