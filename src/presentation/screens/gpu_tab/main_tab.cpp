#include "presentation/screens/gpu_tab/main_tab.h"

#include "presentation/components/refresh_button.h"

#include "app/blocs/theme_bloc.h"
#include "presentation/app_scope.h"
#include "app/service_registry.h"
#include "infrastructure/services/settings_service.h"
#include "presentation/elements/icons.h"
#include "presentation/elements/notices.h"
#include "presentation/grid/data_grid.h"
#include "presentation/lifetime_guard.h"
#include "presentation/screens/gpu_tab/orders_screen.h"
#include "presentation/screens/gpu_tab/plots_panel.h"
#include "presentation/screens/gpu_tab/servers_screen.h"
#include "presentation/screens/gpu_tab/tab_divider.h"
#include "presentation/styles/app_theme.h"
#include "presentation/styles/theme_follow.h"

#include <QHBoxLayout>
#include <QLoggingCategory>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cmath>

Q_LOGGING_CATEGORY(lcMainTab, "brimvale.gputab")

namespace {

constexpr int kGap = 8;
constexpr int kDividerHeight = 8;
constexpr int kBarHeight = MainTab::kChromeHeight - 2 * kGap - kDividerHeight;
// The plots panel's share of the width, within bounds that keep both charts and the grids usable.
constexpr double kPlotsShare = 0.36;
constexpr int kPlotsMinWidth = 340;
constexpr int kPlotsMaxWidth = 640;

// A stored factor outside the range (edited by hand, or from a damaged file) would give a grid
// a negative height; it is brought back into the range the divider allows.
double clampFactor(double factor) {
  if (!std::isfinite(factor)) return MainTab::kMinFactor;
  return std::clamp(factor, MainTab::kMinFactor, MainTab::kMaxFactor);
}

}  // namespace

MainTab::MainTab(QWidget* parent) : QWidget(parent), settings_(ServiceRegistry::instance().get<SettingsService>()) {
  setObjectName(QStringLiteral("mainTab"));

  bar_ = new QWidget(this);
  bar_->setObjectName(QStringLiteral("mainTabBar"));
  auto* barLayout = new QHBoxLayout(bar_);
  barLayout->setContentsMargins(kGap, 0, kGap, 0);
  // "&&" shows one ampersand; a single one would make a shortcut of the next letter.
  save_ = new QPushButton(QStringLiteral("Save filters && sort"), bar_);
  save_->setObjectName(QStringLiteral("saveFiltersButton"));
  save_->setAccessibleName(QStringLiteral("Save filters & sort"));
  save_->setFlat(true);
  save_->setCursor(Qt::PointingHandCursor);
  plotsButton_ = new QPushButton(QStringLiteral("Plots"), bar_);
  plotsButton_->setObjectName(QStringLiteral("plotsButton"));
  plotsButton_->setAccessibleName(QStringLiteral("Plots"));
  plotsButton_->setCheckable(true);
  plotsButton_->setFlat(true);
  plotsButton_->setCursor(Qt::PointingHandCursor);
  update_ = refresh_button::make(QStringLiteral("Update all data"), QStringLiteral("updateAllButton"), bar_);
  barLayout->addWidget(save_);
  barLayout->addWidget(plotsButton_);
  barLayout->addStretch(1);
  barLayout->addWidget(update_);
  connect(save_, &QPushButton::clicked, this, &MainTab::_buttonSaveFiltersAndSort);
  connect(update_, &QToolButton::clicked, this, &MainTab::_updateAllData);
  connect(plotsButton_, &QPushButton::toggled, this, &MainTab::_showPlots);

  QPointer<MainTab> self(this);
  servers_ = new ServersScreen(
      [self](std::function<void()> update) {
        if (self) self->serversUpdate_ = std::move(update);
      },
      [self] {
        if (self) self->_updateAllData();
      },
      [self](std::function<void()> save) {
        if (self) self->saveFiltersAndSortServers_ = std::move(save);
      },
      this);

  divider_ = new TabDivider(this);
  connect(divider_, &TabDivider::dragged, this, &MainTab::_onVerticalDrag);
  connect(divider_, &TabDivider::dragEnded, this, &MainTab::_onVerticalDragEnd);

  orders_ = new OrdersScreen(
      [self](std::function<void()> update) {
        if (self) self->ordersUpdate_ = std::move(update);
      },
      [self](std::function<void()> save) {
        if (self) self->saveFiltersAndSortOrders_ = std::move(save);
      },
      this);

  theme_follow::follow(this, [this] { followTheme(); });
  _loadSettings();
}

QWidget* MainTab::ordersPane() const { return orders_; }

void MainTab::_loadSettings() {
  SettingsService& settings = settings_;
  lifetime::callWhileAlive(
      this, settings.init(),
      [this] {
        _updateOrdersHeightFactor(clampFactor(settings_.ordersTableHeightFactor.value_or(kMinFactor)));
        settingsLoaded_ = true;
      },
      [this](std::exception_ptr) {
        settingsLoaded_ = true;
      });
}

void MainTab::_updateAllData() {
  // Both reloads run side by side; each grid updates itself when its reply is in.
  serversUpdate_();
  ordersUpdate_();
  // The plots follow both reloads by themselves: no requests of their own.
}

void MainTab::_showPlots(bool show) {
  if (plotsButton_->isChecked() != show) {
    plotsButton_->setChecked(show);  // which comes back here through the button's signal
    return;
  }
  if (show && !plots_) plots_ = new PlotsPanel(servers_->grid(), this);
  if (!plots_ || plots_->isHidden() != show) return;
  plots_->setVisible(show);
  layoutChildren();
  // Fresh orders each time the panel opens.
  if (show) plots_->reloadOrders();
}

void MainTab::_buttonSaveFiltersAndSort() {
  saveFiltersAndSortServers_();
  saveFiltersAndSortOrders_();
}

void MainTab::_updateOrdersHeightFactor(double factor) {
  factor_ = factor;
  layoutChildren();
}

void MainTab::_onVerticalDrag(double dy) {
  const double shared = height() - kChromeHeight;
  if (shared <= 0) return;
  const auto [low, high] = factorRange();
  _updateOrdersHeightFactor(std::clamp(factor_ - dy / shared, low, high));
}

int MainTab::minimumGridHeight() const {
  // Titles, filter row and a few rows, whichever grid it is.
  return servers_->grid()->heightForRows(kMinimumRows);
}

std::pair<double, double> MainTab::factorRange() const {
  // Within one third and nine tenths, as far as both grids keep their minimum height.
  const double shared = height() - kChromeHeight;
  const double minimum = minimumGridHeight();
  if (shared < 2 * minimum) return {kMinFactor, kMaxFactor};
  return {std::max(kMinFactor, minimum / shared), std::min(kMaxFactor, 1.0 - minimum / shared)};
}

void MainTab::_onVerticalDragEnd() {
  // Started and not waited for; a failed write keeps the old stored value and says so.
  [](SettingsService& settings, double factor, QPointer<MainTab> self) -> QCoro::Task<void> {
    try {
      co_await settings.saveOrdersTableHeightFactor(factor);
    } catch (const std::exception& e) {
      qCWarning(lcMainTab).noquote() << "Could not store the orders pane height:" << e.what();
      if (self)
        notices::show(self, QStringLiteral("Saving error: ") + QString::fromUtf8(e.what()), std::chrono::seconds(4),
                      notices::kRed);
    }
  }(settings_, factor_, QPointer<MainTab>(this));
}

void MainTab::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutChildren();
}

void MainTab::layoutChildren() {
  // With the plots open the grids keep the left part and the panel runs beside both of them.
  const int plotsWidth = plots_ && !plots_->isHidden()
                             ? std::clamp(static_cast<int>(width() * kPlotsShare), kPlotsMinWidth, kPlotsMaxWidth)
                             : 0;
  const int w = std::max(0, width() - (plotsWidth ? plotsWidth + kGap : 0));
  const int shared = std::max(0, height() - kChromeHeight);
  int ordersHeight = static_cast<int>(std::lround(shared * factor_));
  // A stored factor, or a window made smaller, never squeezes a grid below its titles, filter
  // row and a few rows while the height allows both that much.
  const int minimum = minimumGridHeight();
  if (shared >= 2 * minimum) ordersHeight = std::clamp(ordersHeight, minimum, shared - minimum);
  const int serversHeight = shared - ordersHeight;
  int y = kGap;
  bar_->setGeometry(0, y, width(), kBarHeight);
  y += kBarHeight + kGap;
  if (plotsWidth) plots_->setGeometry(width() - plotsWidth - kGap, y, plotsWidth, std::max(0, height() - y - kGap));
  servers_->setGeometry(0, y, w, serversHeight);
  y += serversHeight;
  divider_->setGeometry(0, y, w, kDividerHeight);
  y += kDividerHeight;
  orders_->setGeometry(0, y, w, ordersHeight);
}

void MainTab::followTheme() {
  const bool dark = theme_follow::isDark(this);
  const QColor barBackground = dark ? QColor(Qt::black) : palette().color(QPalette::Window).darker(112);
  divider_->setColours(barBackground, dark ? QColor(Qt::white) : QColor(Qt::black));
}
