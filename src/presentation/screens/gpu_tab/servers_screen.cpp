/*
 * Sets up the servers grid by filling a description of columns, fetch, colours and click handlers,
 * which the GridPage base then drives. Choosing a row leads to the order dialog, and closing that
 * runs the host's reload. A secondary click leads to the menu of the rig lists, whose storage and
 * colours RigListActions handles for this screen. The host gets the reload and save-view
 * operations through the two handovers, during construction.
 */
#include "presentation/screens/gpu_tab/servers_screen.h"

#include "app/service_registry.h"
#include "domain/columns/server_columns.h"
#include "infrastructure/repositories/rent_repository.h"
#include "infrastructure/services/rig_lists.h"
#include "infrastructure/storage/preferences_store.h"
#include "presentation/screens/gpu_tab/add_order_dialog.h"

#include <QLoggingCategory>
#include <QPointer>

Q_LOGGING_CATEGORY(lcServers, "brimvale.servers")

std::vector<GridColumn> ServersScreen::_initializeColumns() { return server_columns::all(); }

// Runs before the members of the screen are initialised, because its result is an argument to the
// base constructor. The handlers may therefore only keep self and must not use its members until
// they are called later.
GridPageDescription ServersScreen::describe(ServersScreen* self) {
  GridPageDescription d;
  d.gridName = QStringLiteral("serversGrid");
  d.columns = _initializeColumns();
  d.viewKey = kViewKey;
  d.fetch = [self](std::int64_t) { return wholeTable(self->repository_.fetchRentServers()); };
  d.log = lcServers;
  d.reloadFailure = QStringLiteral("Error fetching rent servers: ");
  d.failureSubject = QStringLiteral("The servers could not be loaded");
  d.rowColour = [self](const GridRow& row) { return self->rowColour(row); };
  d.chosen = [self](const GridRow& row) { self->_handleOrder(row); };
  d.secondaryClick = [self](const GridSecondaryClick& click) { self->_handleAction(click); };
  return d;
}

ServersScreen::ServersScreen(Handover setUpdate, Operation updateAll, Handover setSave, QWidget* parent)
    : GridPage(describe(this), parent),
      updateAll_(std::move(updateAll)),
      repository_(ServiceRegistry::instance().get<RentRepository>()) {
  setObjectName(QStringLiteral("serversScreen"));
  QPointer<ServersScreen> self(this);
  // The host keeps this operation and may call it after the screen is gone, in which case the
  // guarded pointer is null and nothing happens.
  if (setUpdate) setUpdate([self] {
      if (self) self->_fetchAndInitializeRows();
    });
  if (setSave) setSave([self] {
      if (self) self->_saveFiltersAndSort();
    });
  lists_ = new RigListActions(ServiceRegistry::instance().get<PreferencesStore>(), this, grid());
  lists_->load();
  // Last on purpose: the fetch needs repository_ and the row colours need lists_, so both must be
  // in place first.
  start();
}

QColor ServersScreen::rowColour(const GridRow& row) const {
  // lists_ is null until the constructor body creates it; a row asked about before then gets no
  // colour.
  return lists_ ? lists_->rowColour(row) : QColor(Qt::transparent);
}

void ServersScreen::_handleOrder(const GridRow& row) {
  // No dialog may come back, and then there is nothing to wait for and no reload.
  auto* dialog = openDialog<AddOrderDialog>(row, this);
  // Whatever the outcome, the whole tab reloads once the dialog is closed.
  if (dialog) connect(dialog, &QDialog::finished, this, [this](int) {
      if (updateAll_) updateAll_();
    });
}

void ServersScreen::_handleAction(const GridSecondaryClick& click) {
  const auto rigId = RigListActions::rigIdOf(click.row);
  // A row that yields no rig id opens no menu, as the lists are keyed by that id.
  if (rigId) lists_->openMenu(click, *rigId);
}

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

const std::vector<GroupListEntry>& ServersScreen::watchlist() const { return lists_->watchlist(); }
const std::vector<GroupListEntry>& ServersScreen::blacklist() const { return lists_->blacklist(); }
QMenu* ServersScreen::contextMenu() const { return lists_->menu(); }
