/*
 * Lays out the header, the tab bar and an area that holds one page at a time. A change of the tab
 * bar's index leads to showPage(), which drops the old page and has home_pages build the new one;
 * showTab() only moves that index and lets the same signal do the rest. applyTheme() restyles the
 * header and the tab bar.
 */
#include "presentation/screens/home_screen.h"

#include "app/blocs/theme_bloc.h"
#include "presentation/app_scope.h"
#include "presentation/screens/home_pages.h"
#include "presentation/screens/watchlist_alert_watcher.h"
#include "presentation/styles/app_theme.h"
#include "presentation/styles/theme_follow.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>

HomeScreen::HomeScreen(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("homeScreen"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  header_ = new QFrame(this);
  header_->setObjectName(QStringLiteral("homeHeader"));
  header_->setFixedHeight(56);
  auto* headerLayout = new QHBoxLayout(header_);
  headerLayout->setContentsMargins(16, 0, 16, 0);
  headerLayout->addWidget(home_pages::buildHeaderTitle(header_));
  headerLayout->addStretch(1);
  layout->addWidget(header_);

  tabBar_ = new QTabBar(this);
  tabBar_->setObjectName(QStringLiteral("homeTabs"));
  tabBar_->setExpanding(true);
  tabBar_->setUsesScrollButtons(false);
  tabBar_->setDrawBase(false);
  tabBar_->setDocumentMode(true);
  tabBar_->setAccessibleName(QStringLiteral("Tabs"));
  for (const auto& tab : home_pages::tabs()) tabBar_->addTab(tab.label);
  layout->addWidget(tabBar_);

  auto* pageHost = new QWidget(this);
  pageLayout_ = new QVBoxLayout(pageHost);
  pageLayout_->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(pageHost, 1);

  // Before the first page: its first load of the servers is the watcher's first look.
  alerts_ = new WatchlistAlertWatcher(this);
  // Connected after the tabs were added: the first tab put into an empty QTabBar already emits
  // currentChanged, which would build a page before the page area exists. The first page is
  // therefore shown by the direct call below.
  connect(tabBar_, &QTabBar::currentChanged, this, &HomeScreen::showPage);
  showPage(0);

  theme_follow::follow(this, [this] { applyTheme(); });
}

bool HomeScreen::showTab(const QString& title) {
  for (int i = 0; i < tabBar_->count(); ++i) {
    // The whole label has to match, case included. A title that is already selected returns true
    // without rebuilding its page, since the index doesn't change; an unknown one returns false
    // and leaves the tab as it is.
    if (tabBar_->tabText(i) != title) continue;
    tabBar_->setCurrentIndex(i);
    return true;
  }
  return false;
}

void HomeScreen::showPage(int index) {
  if (page_) {
    pageLayout_->removeWidget(page_);
    page_->hide();
    // Deleted later because the switch may have been started from the old page's own code, which
    // still has to return.
    page_->deleteLater();
    page_ = nullptr;
  }
  const auto tabs = home_pages::tabs();
  // QTabBar reports -1 when no tab is current; then the area stays empty and `page_` null.
  if (index < 0 || index >= static_cast<int>(tabs.size())) return;
  page_ = tabs[index].build(this);
  page_->setObjectName(QStringLiteral("page:") + tabs[index].label);
  pageLayout_->addWidget(page_);
  page_->show();
}

void HomeScreen::applyTheme() {
  const bool dark = theme_follow::isDark(this);
  const QString fg = app_theme::foreground(dark).name();
  if (dark) {
    // The selectors rest on the object name given in the constructor; a different name there would
    // drop these colours without an error.
    header_->setStyleSheet(QStringLiteral("#homeHeader { background: black; } #homeHeader QLabel { color: white; font-size: 16px; font-weight: 400; }"));
    tabBar_->setStyleSheet(QStringLiteral(
        "QTabBar { background: black; }"
        "QTabBar::tab { background: black; color: #9e9e9e; padding: 12px 8px; border: none; border-bottom: 2px solid transparent; font-size: 14px; }"
        "QTabBar::tab:selected { color: white; border-bottom: 2px solid white; }"
        "QTabBar::tab:hover:!selected { color: #d0d0d0; }"));
  } else {
    header_->setStyleSheet(QStringLiteral("#homeHeader QLabel { color: %1; font-size: 16px; font-weight: 400; }").arg(fg));
    tabBar_->setStyleSheet(QStringLiteral(
        "QTabBar::tab { color: #555555; padding: 12px 8px; border: none; border-bottom: 2px solid transparent; font-size: 14px; }"
        "QTabBar::tab:selected { color: black; border-bottom: 2px solid #1976d2; }"
        "QTabBar::tab:hover:!selected { color: black; }"));
  }
}
