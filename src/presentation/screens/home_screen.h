#pragma once
// The frame of the signed-in program: a header with balances and coin prices, a bar of seven
// tabs, and the page of the selected tab. A page is built when its tab is selected and
// destroyed when another tab is selected, so it always loads its data anew.

#include "presentation/navigation/home_tabs.h"

#include <QWidget>

class QTabBar;
class QVBoxLayout;
class QFrame;
class WatchlistAlertWatcher;

class HomeScreen : public QWidget, public home_tabs::Host {
  Q_OBJECT
 public:
  explicit HomeScreen(QWidget* parent = nullptr);

  QTabBar* tabBar() const { return tabBar_; }
  QWidget* currentPage() const { return page_; }
  WatchlistAlertWatcher* alertWatcher() const { return alerts_; }
  bool showTab(const QString& title) override;

 private:
  void showPage(int index);
  void applyTheme();

  QFrame* header_ = nullptr;
  QTabBar* tabBar_ = nullptr;
  QVBoxLayout* pageLayout_ = nullptr;
  QWidget* page_ = nullptr;
  WatchlistAlertWatcher* alerts_ = nullptr;
};
