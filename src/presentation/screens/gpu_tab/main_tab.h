#pragma once
// The "GPU" tab: a bar with "Save filters & sort" and "Update all data", the servers grid above,
// the renter's orders below, and a divider between them that sets the orders grid's share of the
// height (one third to nine tenths, as far as each grid keeps its titles and a few rows),
// remembered between runs. "Plots" opens a panel beside the grids with the price/revenue and
// spend-per-day charts.

#include <QWidget>
#include <functional>
#include <utility>

class OrdersScreen;
class PlotsPanel;
class QPushButton;
class QToolButton;
class ServersScreen;
class SettingsService;
class TabDivider;

class MainTab : public QWidget {
  Q_OBJECT
 public:
  static constexpr double kMinFactor = 1.0 / 3.0;
  static constexpr double kMaxFactor = 0.9;
  // Height of everything but the two grids: gaps, the button bar and the divider.
  static constexpr int kChromeHeight = 64;
  // Rows that each grid keeps on screen whatever the divider and the window size.
  static constexpr int kMinimumRows = 3;

  explicit MainTab(QWidget* parent = nullptr);

  void _updateAllData();
  void _buttonSaveFiltersAndSort();
  void _updateOrdersHeightFactor(double factor);
  // Shows or hides the plots panel; the first showing builds it and fetches the orders.
  void _showPlots(bool show);

  double ordersHeightFactor() const { return factor_; }
  bool settingsLoaded() const { return settingsLoaded_; }
  ServersScreen* serversScreen() const { return servers_; }
  OrdersScreen* ordersScreen() const { return orders_; }
  QWidget* ordersPane() const;
  TabDivider* divider() const { return divider_; }
  QPushButton* saveButton() const { return save_; }
  QToolButton* updateButton() const { return update_; }
  QPushButton* plotsButton() const { return plotsButton_; }
  PlotsPanel* plotsPanel() const { return plots_; }  // null until first shown

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void _loadSettings();
  void _onVerticalDrag(double dy);
  void _onVerticalDragEnd();
  void followTheme();
  void layoutChildren();
  int minimumGridHeight() const;
  std::pair<double, double> factorRange() const;  // the factors the divider may reach now

  SettingsService& settings_;
  std::function<void()> serversUpdate_ = [] {};
  std::function<void()> ordersUpdate_ = [] {};
  std::function<void()> saveFiltersAndSortServers_ = [] {};
  std::function<void()> saveFiltersAndSortOrders_ = [] {};
  double factor_ = kMinFactor;
  bool settingsLoaded_ = false;

  QWidget* bar_ = nullptr;
  QPushButton* save_ = nullptr;
  QPushButton* plotsButton_ = nullptr;
  QToolButton* update_ = nullptr;
  ServersScreen* servers_ = nullptr;
  TabDivider* divider_ = nullptr;
  OrdersScreen* orders_ = nullptr;
  PlotsPanel* plots_ = nullptr;
};
