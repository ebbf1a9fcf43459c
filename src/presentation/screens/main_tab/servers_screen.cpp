#include "presentation/screens/main_tab/servers_screen.h"

#include "presentation/screens/main_tab/add_order_dialog.h"

#include "app/blocs/theme_bloc.h"
#include "app/my_app.h"
#include "app/service_registry.h"
#include "infrastructure/repositories/servers_repository_impl.h"
#include "infrastructure/services/error_text.h"
#include "infrastructure/services/grid_style.h"
#include "infrastructure/services/preferences_store.h"
#include "infrastructure/services/rig_lists.h"
#include "presentation/elements/notices.h"
#include "presentation/grid/data_grid.h"
#include "presentation/grid/saved_views.h"
#include "presentation/screens/main_tab/reason_dialog.h"
#include "presentation/styles/theme_follow.h"

#include <QDialog>
#include <QLabel>
#include <QLoggingCategory>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

Q_LOGGING_CATEGORY(lcServers, "brimvale.servers")

namespace {

const QString kRigId = QStringLiteral("rig_id");
const QString kWhole = QStringLiteral("#,###");
const QString kCents = QStringLiteral("#,###.##");

// The rig id as the grid holds it, in text form (a whole number without grouping).
std::optional<QString> rigIdOf(const GridRow& row) {
  const GridValue* value = row.find(kRigId);
  if (!value || value->isNull()) return std::nullopt;
  return value->textForm();
}

QSet<QString> rigIdSet(const std::vector<GroupListEntry>& entries) {
  QSet<QString> ids;
  for (const auto& entry : entries)
    if (entry.rigId.is_string()) ids.insert(entry.rigIdText());
  return ids;
}

}  // namespace

std::vector<GridColumn> ServersScreen::_initializeColumns() {
  using C = GridColumn;
  const QStringList trueFalse = {QStringLiteral("true"), QStringLiteral("false")};
  const QStringList trueFalseNull = {QStringLiteral("true"), QStringLiteral("false"), QStringLiteral("null")};
  return {
      C::number("rig_id", "Rig ID", kWhole),
      C::select("rented", "Rented", trueFalse, false),
      C::select("mining", "Mining profitability", trueFalse, true),
      C::number("owner_id", "Owner ID", kWhole),
      C::text("gpu_coin", "GPU Coin"),
      C::number("gpu_coin_revenue", "GPU Coin Revenue $", kCents),
      C::text("cpu_coin", "CPU Coin"),
      C::number("cpu_coin_revenue", "CPU Coin Revenue $", kCents),
      C::number("on_demand_ormix", "On demand - Ormix", kCents),
      C::number("on_demand_ormix_usd", "On demand - Ormix -> $", kCents),
      C::number("on_demand_ormix_usd_gpu", "On demand - Ormix -> $ per GPU", kCents),
      C::number("spot_ormix", "Spot - Ormix", kCents),
      C::number("spot_ormix_usd", "Spot - Ormix -> $", kCents),
      C::number("spot_ormix_usd_gpu", "Spot - Ormix -> $ per GPU", kCents),
      C::text("mb", "MB"),
      C::text("cpu", "CPU"),
      C::text("cpus", "CPUs"),
      C::number("ram", "RAM", kWhole),
      C::text("disk", "Disk"),
      C::number("disk_speed", "Disk speed", kWhole),
      C::text("gpu", "GPU"),
      C::text("gpu_array", "GPU list"),
      C::number("gpuram", "gpuram", kWhole),
      C::text("net_cc", "NET cc"),
      C::number("net_down", "NET down", kWhole),
      C::number("net_up", "NET up", kWhole),
      C::number("backend_version", "BE version", kWhole),
      C::number("cuda_version", "CUDA version", kCents),
      C::number("pcie_rev", "PCIe rev", kWhole),
      C::number("pcie_width", "PCIe width", kWhole),
      C::number("xfs", "XFS", kWhole),
      C::text("stock_oc", "Stock OC"),
      C::select("mainline", "Mainline", trueFalseNull, false),
      C::select("oc", "OC", trueFalseNull, true),
      C::text("pl", "PL"),
      C::text("stock_pl", "Stock PL"),
      C::number("rating_avg", "Rating avg", kWhole),
      C::number("rating_cnt", "Rating count", kWhole),
      C::number("reliability", "Reliability", kWhole),
      C::number("mrl", "MRL", kWhole),
      C::text("my_server", "My"),
  };
}

ServersScreen::ServersScreen(Handover setUpdate, Operation updateAll, Handover setSave, QWidget* parent)
    : QWidget(parent),
      updateAll_(std::move(updateAll)),
      repository_(ServiceRegistry::instance().get<RentRepository>()),
      store_(ServiceRegistry::instance().get<PreferencesStore>()),
      columns_(_initializeColumns()) {
  setObjectName(QStringLiteral("serversScreen"));

  QPointer<ServersScreen> self(this);
  if (setUpdate) setUpdate([self] {
      if (self) self->_fetchAndInitializeRows();
    });
  if (setSave) setSave([self] {
      if (self) self->_saveFiltersAndSort();
    });
  _initializeGroupList();

  DataGridHandlers handlers;
  handlers.onLoaded = [self](GridStateHandle handle) {
    if (!self) return;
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
  handlers.rowColor = [self](const GridRow& row) { return self ? self->rowColour(row) : QColor(Qt::transparent); };
  grid_ = new DataGrid(columns_, {}, getGridConfig(theme_follow::isDark(this)), GridSelectionMode::Single, std::move(handlers), this);
  grid_->setShowLoading(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(grid_);

  theme_follow::follow(this, [this] { followTheme(); });

  _initializeRows();
}

ServersScreen::~ServersScreen() {
  // The open menu and dialog go with the screen; nothing they report on the way may reach it.
  if (menu_) disconnect(menu_, nullptr, this, nullptr);
  if (orderDialog_) disconnect(orderDialog_, nullptr, this, nullptr);
}

void ServersScreen::followTheme() {
  const bool dark = theme_follow::isDark(this);
  if (grid_->config().isDarkTheme != dark) grid_->setConfig(getGridConfig(dark));
}

void ServersScreen::_initializeGroupList() {
  try {
    watchlist_ = rig_lists::read(store_, rig_lists::kWatchlist);
  } catch (const std::exception& e) {
    qCDebug(lcServers).noquote() << "Unreadable watchlist:" << e.what();
    watchlist_.clear();
  }
  try {
    blacklist_ = rig_lists::read(store_, rig_lists::kBlacklist);
  } catch (const std::exception& e) {
    qCDebug(lcServers).noquote() << "Unreadable blacklist:" << e.what();
    blacklist_.clear();
  }
  rebuildColourSets();
}

void ServersScreen::rebuildColourSets() {
  watched_ = rigIdSet(watchlist_);
  blacked_ = rigIdSet(blacklist_);
}

QColor ServersScreen::rowColour(const GridRow& row) const {
  const auto rigId = rigIdOf(row);
  if (!rigId) return QColor(Qt::transparent);
  if (watched_.contains(*rigId)) return kWatchColour;
  if (blacked_.contains(*rigId)) return kBlackColour;
  return QColor(Qt::transparent);
}

// The first load is a reload like any other; a failed one leaves the grid empty and
// "Update all data" tries again.
QCoro::Task<void> ServersScreen::_initializeRows() {
  QPointer<ServersScreen> self(this);
  co_await _fetchAndInitializeRows();
  if (self) firstLoadDone_ = true;
}

QCoro::Task<void> ServersScreen::_fetchAndInitializeRows() {
  QPointer<ServersScreen> self(this);
  RentRepository& repository = repository_;
  ++loadsInFlight_;
  grid_->setShowLoading(true);
  std::exception_ptr error;
  try {
    GridTable rows = co_await repository.fetchRentServers();
    if (!self) co_return;
    // Each reload replaces the rows when its own reply is in, so the later reply wins; the
    // filter conditions stay and apply to the new rows.
    grid_->clearRows();
    grid_->appendRows(std::move(rows));
  } catch (...) {
    error = std::current_exception();
  }
  if (error) qCDebug(lcServers).noquote() << QStringLiteral("Error fetching rent servers: ") + errorText(error);
  if (!self) co_return;
  _loadSort();
  // The indicator stays while another load is still under way.
  if (--loadsInFlight_ == 0) grid_->setShowLoading(false);
}

void ServersScreen::_loadFiltersAndSort() { SavedViews::loadFiltersAndSort(handle_, store_, kViewKey); }

void ServersScreen::_loadSort() { SavedViews::loadSort(handle_, store_, kViewKey); }

void ServersScreen::_saveFiltersAndSort() { SavedViews::saveFiltersAndSort(handle_, store_, kViewKey); }

void ServersScreen::_handleOrder(std::optional<GridRow> row) {
  if (!row || orderDialog_) return;
  auto* dialog = new AddOrderDialog(*row, this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  orderDialog_ = dialog;
  // Whatever the outcome, the whole tab reloads once the dialog is closed.
  connect(dialog, &QDialog::finished, this, [this](int) {
    if (updateAll_) updateAll_();
  });
  dialog->open();
}

void ServersScreen::_handleAction(const GridSecondaryClick& click) {
  const auto rigId = rigIdOf(click.row);
  if (!rigId) return;
  QPointer<ServersScreen> self(this);
  const QString id = *rigId;
  // The row stays marked while its menu, and then its reason dialog, are open.
  grid_->markRow(click.shownRow);
  const int mark = ++markCount_;
  const auto unmark = [self, mark] {
    if (self && self->markCount_ == mark) self->grid_->clearMarkedRow();
  };
  _showContextMenu(click.windowPosition, id, [self, id, unmark](std::optional<QString> choice) {
    if (!self) return;
    if (choice && (*choice == QStringLiteral("Watchlist") || *choice == QStringLiteral("Blacklist"))) {
      const QString listName = *choice;
      self->_showReasonDialog(listName, id, [self, id, listName, unmark](std::optional<QString> reason) {
        unmark();
        // An empty reason adds nothing; a reason of blanks is a reason.
        if (!self || !reason || reason->isEmpty()) return;
        if (listName == QStringLiteral("Watchlist")) self->_handleAddToWatchlist(id, *reason);
        else self->_handleAddToBlacklist(id, *reason);
      });
      return;
    }
    unmark();
    if (!choice) return;
    if (*choice == QStringLiteral("DeleteFromWatchlist")) {
      self->_handleRemoveFromWatchlist(id);
    } else if (*choice == QStringLiteral("DeleteFromBlacklist")) {
      self->_handleRemoveFromBlacklist(id);
    }
  });
}

void ServersScreen::_showContextMenu(QPoint windowPosition, const QString& rigId,
                                     std::function<void(std::optional<QString>)> done) {
  if (menu_) menu_->close();
  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("serversContextMenu"));
  menu->setAttribute(Qt::WA_DeleteOnClose);
  const bool dark = theme_follow::isDark(this);
  menu->setStyleSheet(QStringLiteral("QMenu { padding: 0px; font-size: 14px; border: 1px solid %1; }"
                                     "QMenu::item { height: 48px; padding: 0px 24px; }")
                          .arg(dark ? QStringLiteral("#666666") : QStringLiteral("#a1a5ae")));
  const bool watched = groupListContains(watchlist_, rigId);
  const bool blacked = groupListContains(blacklist_, rigId);
  auto* watch = menu->addAction(watched ? QStringLiteral("Remove from Watchlist") : QStringLiteral("Add to Watchlist"));
  watch->setData(watched ? QStringLiteral("DeleteFromWatchlist") : QStringLiteral("Watchlist"));
  auto* black = menu->addAction(blacked ? QStringLiteral("Remove from Blacklist") : QStringLiteral("Add to Blacklist"));
  black->setData(blacked ? QStringLiteral("DeleteFromBlacklist") : QStringLiteral("Blacklist"));

  auto chosen = std::make_shared<std::optional<QString>>();
  connect(menu, &QMenu::triggered, menu, [chosen](QAction* action) { *chosen = action->data().toString(); });
  // The chosen action is reported after the menu hides, so wait one turn before answering.
  connect(menu, &QMenu::aboutToHide, this, [this, chosen, done = std::move(done)] {
    QTimer::singleShot(0, this, [chosen, done] { done(*chosen); });
  });

  // Top-left corner at the pointer, kept inside the window.
  QWidget* win = window();
  const QSize size = menu->sizeHint();
  QPoint at = windowPosition;
  at.setX(std::clamp(at.x(), 0, std::max(0, win->width() - size.width())));
  at.setY(std::clamp(at.y(), 0, std::max(0, win->height() - size.height())));
  menu_ = menu;
  menu->popup(win->mapToGlobal(at));
}

void ServersScreen::_showReasonDialog(const QString& listName, const QString& rigId,
                                      std::function<void(std::optional<QString>)> done) {
  ReasonDialog::ask(listName, rigId, this, std::move(done));
}

QCoro::Task<void> ServersScreen::_handleAddToList(QString key, QString rigId, QString reason) {
  QPointer<ServersScreen> self(this);
  PreferencesStore& store = store_;
  std::optional<std::vector<GroupListEntry>> updated;
  try {
    auto adding = rig_lists::add(store, key, rigId, reason);
    updated = co_await std::move(adding);
  } catch (const PreferencesError& e) {
    if (self) notices::show(self, QStringLiteral("Saving error: ") + QString::fromUtf8(e.what()), std::chrono::seconds(4), notices::kRed);
    co_return;
  } catch (const std::exception& e) {
    qCDebug(lcServers).noquote() << "Could not change the" << key << e.what();
    co_return;
  }
  // Already on the list: nothing written, nothing shown.
  if (!updated || !self) co_return;
  (key == rig_lists::kWatchlist ? watchlist_ : blacklist_) = std::move(*updated);
  rebuildColourSets();
  grid_->refreshRowColours();
  notices::show(this, QStringLiteral("Added ") + rigId + QStringLiteral(" to ") + key);
}

QCoro::Task<void> ServersScreen::_handleRemoveFromList(QString key, QString rigId) {
  QPointer<ServersScreen> self(this);
  PreferencesStore& store = store_;
  std::vector<GroupListEntry> updated;
  try {
    auto removing = rig_lists::remove(store, key, rigId);
    updated = co_await std::move(removing);
  } catch (const PreferencesError& e) {
    if (self) notices::show(self, QStringLiteral("Saving error: ") + QString::fromUtf8(e.what()), std::chrono::seconds(4), notices::kRed);
    co_return;
  } catch (const std::exception& e) {
    qCDebug(lcServers).noquote() << "Could not change the" << key << e.what();
    co_return;
  }
  if (!self) co_return;
  const bool watch = key == rig_lists::kWatchlist;
  (watch ? watchlist_ : blacklist_) = std::move(updated);
  rebuildColourSets();
  grid_->refreshRowColours();
  notices::show(this, QStringLiteral("Removed ") + rigId +
                          (watch ? QStringLiteral(" from Watchlist") : QStringLiteral(" from Blacklist")));
}

QCoro::Task<void> ServersScreen::_handleAddToWatchlist(QString rigId, QString reason) {
  return _handleAddToList(rig_lists::kWatchlist, std::move(rigId), std::move(reason));
}
QCoro::Task<void> ServersScreen::_handleAddToBlacklist(QString rigId, QString reason) {
  return _handleAddToList(rig_lists::kBlacklist, std::move(rigId), std::move(reason));
}
QCoro::Task<void> ServersScreen::_handleRemoveFromWatchlist(QString rigId) {
  return _handleRemoveFromList(rig_lists::kWatchlist, std::move(rigId));
}
QCoro::Task<void> ServersScreen::_handleRemoveFromBlacklist(QString rigId) {
  return _handleRemoveFromList(rig_lists::kBlacklist, std::move(rigId));
}
