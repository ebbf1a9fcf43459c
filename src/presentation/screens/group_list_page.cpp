#include "presentation/screens/group_list_page.h"

#include "app/blocs/theme_bloc.h"
#include "presentation/app_scope.h"
#include "app/service_registry.h"
#include "presentation/styles/grid_style.h"
#include "infrastructure/storage/preferences_store.h"
#include "infrastructure/services/rig_lists.h"
#include "presentation/elements/icons.h"
#include "presentation/grid/data_grid.h"
#include "presentation/styles/app_theme.h"
#include "presentation/styles/theme_follow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcListPage, "brimvale.lists")

namespace {

// The list pages share the grid look but spread their columns over the whole width.
GridConfig listConfig(bool dark) {
  GridConfig config = getGridConfig(dark);
  config.autoSizeColumns = true;
  return config;
}

}  // namespace

GroupListPage::GroupListPage(QString key, QString refreshTip, QWidget* parent, Extra extra)
    : QWidget(parent),
      key_(std::move(key)),
      extra_(std::move(extra)),
      store_(ServiceRegistry::instance().get<PreferencesStore>()) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* bar = new QHBoxLayout();
  bar->setContentsMargins(8, 4, 8, 0);
  if (!extra_.hint.isEmpty()) {
    hint_ = new QLabel(extra_.hint, this);
    hint_->setObjectName(QStringLiteral("listPageHint"));
    bar->addWidget(hint_);
  }
  bar->addStretch(1);
  refresh_ = new QToolButton(this);
  refresh_->setObjectName(QStringLiteral("refreshListButton"));
  refresh_->setToolTip(refreshTip);
  refresh_->setAccessibleName(refreshTip);
  refresh_->setAutoRaise(true);
  refresh_->setIconSize(QSize(24, 24));
  refresh_->setCursor(Qt::PointingHandCursor);
  bar->addWidget(refresh_);
  layout->addLayout(bar);

  _loadData();

  DataGridHandlers handlers;
  QPointer<GroupListPage> self(this);
  handlers.onLoaded = [self](GridStateHandle handle) {
    if (self) self->handle_ = handle;
  };
  if (extra_.chosen) {
    handlers.onSelected = [self](std::optional<GridRow> row) {
      if (!self || !row) return;
      auto chosen = self->extra_.chosen;
      chosen(*row);
    };
  }
  grid_ = new DataGrid(_buildColumns(), _buildRows(), listConfig(theme_follow::isDark(this)), GridSelectionMode::Single,
                       std::move(handlers), this);
  auto* body = new QVBoxLayout();
  body->setContentsMargins(8, 8, 8, 8);
  body->addWidget(grid_);
  layout->addLayout(body, 1);

  connect(refresh_, &QToolButton::clicked, this, &GroupListPage::_loadData);
  theme_follow::follow(this, [this] { followTheme(); });
}

std::vector<GridColumn> GroupListPage::_buildColumns() const {
  GridColumn rigId = GridColumn::text(QStringLiteral("rigId"), QStringLiteral("Rig ID"));
  rigId.width = 120;
  std::vector<GridColumn> columns{rigId, GridColumn::text(QStringLiteral("reason"), QStringLiteral("Reason"))};
  columns.insert(columns.end(), extra_.columns.begin(), extra_.columns.end());
  return columns;
}

std::vector<GridRow> GroupListPage::_buildRows() const {
  std::vector<GridRow> rows;
  rows.reserve(entries_.size());
  for (const auto& entry : entries_)
    rows.push_back(GridRow{{QStringLiteral("rigId"), entry.rigIdText()}, {QStringLiteral("reason"), entry.reasonText()}});
  if (extra_.fill) extra_.fill(rows);
  return rows;
}

void GroupListPage::_loadData() {
  try {
    entries_ = rig_lists::read(store_, key_);
  } catch (const std::exception& e) {
    qCDebug(lcListPage).noquote() << "Unreadable" << key_ << e.what();
    return;
  }
  if (handle_.isValid()) _refreshGridRows();
}

void GroupListPage::_refreshGridRows() {
  handle_.clearRows();
  handle_.appendRows(_buildRows());
  handle_.resetCurrentState();
}

void GroupListPage::followTheme() {
  const bool dark = theme_follow::isDark(this);
  refresh_->setIcon(icons::refresh(app_theme::foreground(dark)));
  if (hint_) hint_->setStyleSheet(QStringLiteral("color: %1;").arg(app_theme::foreground(dark).name()));
  if (grid_ && grid_->config().isDarkTheme != dark) grid_->setConfig(listConfig(dark));
}
