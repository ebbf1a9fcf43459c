/*
 * Shows the servers that can be rented in a grid, colours the rows from the user's rig lists, and
 * opens the rental dialog for a selected row. The constructor hands out reload and save callbacks,
 * builds the grid, then the list helper that works on it, and last starts the first fetch. A plain
 * selection leads to an order dialog whose closing triggers the update callback given by the
 * owner, while a secondary click leads to the list menu. Watchlist and blacklist work is passed on
 * to the helper, which holds both lists.
 */
#include "presentation/screens/main_tab/servers_screen.h"

#include "presentation/screens/main_tab/add_order_dialog.h"
#include "domain/columns/server_columns.h"

#include "app/blocs/theme_bloc.h"
#include "presentation/app_scope.h"
#include "app/service_registry.h"
#include "infrastructure/repositories/servers_repository_impl.h"
#include "presentation/styles/grid_style.h"
#include "infrastructure/storage/preferences_store.h"
#include "infrastructure/services/rig_lists.h"
#include "presentation/components/rig_list_actions.h"
#include "presentation/grid/data_grid.h"
#include "presentation/grid/grid_reload.h"
#include "presentation/grid/saved_views.h"
#include "presentation/styles/theme_follow.h"

#include <QDialog>
#include <QLoggingCategory>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcServers, "brimvale.servers")

std::vector<GridColumn> ServersScreen::_initializeColumns() { return server_columns::all(); }

ServersScreen::ServersScreen(Handover setUpdate, Operation updateAll, Handover setSave, QWidget* parent)
    : QWidget(parent),
      updateAll_(std::move(updateAll)),
      repository_(ServiceRegistry::instance().get<RentRepository>()),
      store_(ServiceRegistry::instance().get<PreferencesStore>()),
      columns_(_initializeColumns()) {
  setObjectName(QStringLiteral("serversScreen"));

  // The handed-out callbacks and the grid's handlers share this guarded pointer, so a call that
  // comes after the screen is destroyed has no effect.
  QPointer<ServersScreen> self(this);
  if (setUpdate) setUpdate([self] {
      if (self) self->_fetchAndInitializeRows();
    });
  if (setSave) setSave([self] {
      if (self) self->_saveFiltersAndSort();
    });
  DataGridHandlers handlers;
  handlers.onLoaded = [self](GridStateHandle handle) {
    if (!self) return;
    // Loading the saved view reads handle_, so the handle is stored first.
    self->handle_ = handle;
    handle.setSelectingMode(GridSelectingMode::Row);
    handle.setShowColumnFilter(true);
    self->_loadFiltersAndSort();
  };
  handlers.onSelected = [self](std::optional<GridRow> row) {
    if (self) self->_handleOrder(std::move(row));
  };
  handlers.onRowSecondaryTap = [self](const GridSecondaryClick& click) {
    if (self) self->_handleAction(click);
  };
  // The colour depends on this screen's lists, hence the guarded pointer; with the screen gone a
  // row is left transparent.
  handlers.rowColor = [self](const GridRow& row) { return self ? self->rowColour(row) : QColor(Qt::transparent); };
  grid_ = new DataGrid(columns_, {}, getGridConfig(theme_follow::isDark(this)), GridSelectionMode::Single, std::move(handlers), this);
  // The helper takes the grid, so it can be created only once the grid exists, and the lists are
  // loaded through it on the next line.
  lists_ = new RigListActions(store_, this, grid_);
  _initializeGroupList();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(grid_);

  theme_follow::follow(this, [this] { followTheme(); });

  // The task starts at once and continues though nobody holds it, so the grid and the lists must
  // be set up before this call.
  _initializeRows();
}

ServersScreen::~ServersScreen() {
  // The open dialog goes with the screen; nothing it reports on the way may reach it.
  if (orderDialog_) disconnect(orderDialog_, nullptr, this, nullptr);
}

void ServersScreen::followTheme() {
  const bool dark = theme_follow::isDark(this);
  // Setting the configuration is skipped when dark or light stays the same as in the grid's
  // current one.
  if (grid_->config().isDarkTheme != dark) grid_->setConfig(getGridConfig(dark));
}

void ServersScreen::_initializeGroupList() { lists_->load(); }

QColor ServersScreen::rowColour(const GridRow& row) const {
  // The grid is built before the helper, so a colour asked for in between falls back to
  // transparent.
  return lists_ ? lists_->rowColour(row) : QColor(Qt::transparent);
}

// The first load is a reload like any other; a failed one leaves the grid empty and
// "Update all data" tries again.
QCoro::Task<void> ServersScreen::_initializeRows() {
  QPointer<ServersScreen> self(this);
  co_await _fetchAndInitializeRows();
  // The screen may be destroyed during the fetch, so the member is written only if the pointer
  // still holds.
  if (self) firstLoadDone_ = true;
}

QCoro::Task<void> ServersScreen::_fetchAndInitializeRows() {
  QCoro::Task<GridTable> rows = repository_.fetchRentServers();
  std::function<void(const QString&)> failed =
      [](const QString& error) { qCDebug(lcServers).noquote() << QStringLiteral("Error fetching rent servers: ") + error; };
  // A reload brings back the saved sort alone; the saved filters are applied when the grid has
  // loaded.
  std::function<void()> after = [this] { _loadSort(); };
  co_await grid_reload::replaceRows(grid_, std::move(rows), std::move(failed), std::move(after));
}

void ServersScreen::_loadFiltersAndSort() { SavedViews::loadFiltersAndSort(handle_, store_, kViewKey); }

void ServersScreen::_loadSort() { SavedViews::loadSort(handle_, store_, kViewKey); }

void ServersScreen::_saveFiltersAndSort() { SavedViews::saveFiltersAndSort(handle_, store_, kViewKey); }

void ServersScreen::_handleOrder(std::optional<GridRow> row) {
  // One order dialog at a time: while one is held, another selection is ignored, as is an empty
  // one.
  if (!row || orderDialog_) return;
  auto* dialog = new AddOrderDialog(*row, this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  orderDialog_ = dialog;
  // Whatever the outcome, the whole tab reloads once the dialog is closed.
  connect(dialog, &QDialog::finished, this, [this](int) {
    if (updateAll_) updateAll_();
  });
  // Returns without waiting for the user; the reload hangs on the finished signal, which is
  // emitted for a cancelled dialog as well as for a placed order.
  dialog->open();
}

// The menu needs a rig id to act on, so a secondary click on a row that yields none is dropped.
void ServersScreen::_handleAction(const GridSecondaryClick& click) {
  const auto rigId = RigListActions::rigIdOf(click.row);
  if (rigId) lists_->openMenu(click, *rigId);
}

// This and the three methods below are plain functions, not coroutines: they pick the list and
// return the helper's task, so whoever calls them can await it directly. A reason is passed when
// adding, not when removing.
QCoro::Task<void> ServersScreen::_handleAddToWatchlist(QString rigId, QString reason) {
  return lists_->add(rig_lists::kWatchlist, std::move(rigId), std::move(reason));
}
QCoro::Task<void> ServersScreen::_handleAddToBlacklist(QString rigId, QString reason) {
  return lists_->add(rig_lists::kBlacklist, std::move(rigId), std::move(reason));
}
QCoro::Task<void> ServersScreen::_handleRemoveFromWatchlist(QString rigId) {
  return lists_->remove(rig_lists::kWatchlist, std::move(rigId));
}
QCoro::Task<void> ServersScreen::_handleRemoveFromBlacklist(QString rigId) {
  return lists_->remove(rig_lists::kBlacklist, std::move(rigId));
}

// Both accessors return references to what the helper holds rather than copies, so a caller that
// needs the entries beyond the screen's life must copy them.
const std::vector<GroupListEntry>& ServersScreen::watchlist() const { return lists_->watchlist(); }
const std::vector<GroupListEntry>& ServersScreen::blacklist() const { return lists_->blacklist(); }
QMenu* ServersScreen::contextMenu() const { return lists_->menu(); }
