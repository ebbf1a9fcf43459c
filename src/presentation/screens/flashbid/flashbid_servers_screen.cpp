/*
 * Runs the spot-auction grid page, from loading its rows to sending a batch of bids. describe()
 * gives the base page its callbacks for fetching, colouring and right clicks; the constructor then
 * adds the buttons, loads the rig lists and starts the page. A right click goes through
 * _handleAction() to a menu and on to a detail dialog. An order goes from the picked rows through
 * _showOrderDialog() to the dialog, and its answer to _sendBatch(). The shared batch_sending state
 * allows one batch at a time and keeps the order button in step.
 */
#include "presentation/screens/flashbid/flashbid_servers_screen.h"
#include "domain/fields/flashbid_fields.h"

#include "app/service_registry.h"
#include "infrastructure/repositories/batch_orders.h"
#include "infrastructure/repositories/flashbid_repository.h"
#include "infrastructure/repositories/hiveos_workers_repository.h"
#include "infrastructure/repositories/rent_repository.h"
#include "infrastructure/services/error_text.h"
#include "infrastructure/services/settings_service.h"
#include "infrastructure/storage/preferences_store.h"
#include "domain/rules/gpu_count.h"
#include "domain/rules/parse_data.h"
#include "presentation/components/rig_list_actions.h"
#include "presentation/elements/notices.h"
#include "presentation/grid/data_grid.h"
#include "domain/columns/flashbid_columns.h"
#include "presentation/screens/flashbid/flashbid_detail_dialog.h"
#include "presentation/screens/flashbid/batch_sending.h"
#include "presentation/screens/flashbid/order_dialog.h"
#include "presentation/screens/flashbid/worker_creation.h"

#include <QLoggingCategory>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

Q_LOGGING_CATEGORY(lcFlashbidScreen, "brimvale.flashbid")

namespace {

// The rig id of the row that stands for a server the feed could not read.
const QString kErrorRow = QStringLiteral("error");

// A cell's text, none when the row has no such cell.
std::optional<QString> textOf(const GridRow& row, const QString& field) {
  // A missing cell and a null cell both come back as no text, so callers have one case to handle.
  const GridValue* value = row.find(field);
  if (!value || value->isNull()) return std::nullopt;
  return value->textForm();
}

QPushButton* textButton(const QString& label, const char* name, QWidget* parent) {
  // replace() edits the string in place, so it works on a copy and the accessible name keeps its
  // single "&".
  QString shown = label;
  // "&&" shows one ampersand; a single one would make a shortcut of the next letter.
  auto* button = new QPushButton(shown.replace(QLatin1Char('&'), QStringLiteral("&&")), parent);
  button->setObjectName(QLatin1String(name));
  button->setAccessibleName(label);
  button->setFlat(true);
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

}  // namespace

std::vector<GridColumn> FlashbidServersScreen::_initializeColumns() { return flashbid_columns::all(); }

// Called while the base class is still waiting to be constructed, so self may only be stored here.
// Its members are read inside the callbacks alone, which must not run before the constructor has
// set them.
GridPageDescription FlashbidServersScreen::describe(FlashbidServersScreen* self) {
  GridPageDescription d;
  d.gridName = QStringLiteral("flashbidGrid");
  d.columns = _initializeColumns();
  d.selection = GridSelectionMode::Multi;
  d.viewKey = kViewKey;
  d.fetch = [self](std::int64_t) { return wholeTable(self->repository_.fetchFlashbidServers()); };
  d.log = lcFlashbidScreen;
  d.reloadFailure = QStringLiteral("Error fetching orders: ");
  d.failureSubject = QStringLiteral("The spot auction could not be loaded");
  // An empty answer means that nothing is missing. A key made up of spaces counts as missing too.
  d.missingSetting = [] {
    const std::optional<QString>& key = ServiceRegistry::instance().get<SettingsService>().userAuthKey;
    return key && !key->trimmed().isEmpty() ? QString()
                                            : QStringLiteral("The spot auction needs your API key: enter it under Settings.");
  };
  d.rowColour = [self](const GridRow& row) { return self->rowColour(row); };
  d.secondaryClick = [self](const GridSecondaryClick& click) { self->_handleAction(click); };
  d.refreshTip = QStringLiteral("Update");
  d.refreshName = QStringLiteral("updateButton");
  d.barMargins = QMargins(8, 0, 8, 0);
  d.topGap = 8;
  d.barGap = 8;
  return d;
}

FlashbidServersScreen::FlashbidServersScreen(Handover setRefresh, QWidget* parent)
    : GridPage(describe(this), parent),
      repository_(ServiceRegistry::instance().get<FlashbidRepository>()),
      userId_(ServiceRegistry::instance().get<RentRepository>().getUserId()) {
  setObjectName(QStringLiteral("flashbidServersScreen"));
  QPointer<FlashbidServersScreen> self(this);
  // The receiver may keep this operation longer than the screen lives; the QPointer then turns the
  // call into nothing.
  if (setRefresh) setRefresh([self] {
      if (self) self->_fetchAndInitializeRows();
    });

  save_ = textButton(QStringLiteral("Save filters & sort"), "saveFiltersButton", this);
  workers_ = textButton(QStringLiteral("Create 10 workers"), "createWorkersButton", this);
  order_ = textButton(QStringLiteral("Create order"), "createOrderButton", this);
  for (QPushButton* button : {save_, workers_, order_}) addToBar(button);
  bar()->setObjectName(QStringLiteral("flashbidBar"));
  connect(save_, &QPushButton::clicked, this, &FlashbidServersScreen::_saveFiltersAndSort);
  connect(workers_, &QPushButton::clicked, this, [this] { worker_creation::saveWorkers(this); });
  connect(order_, &QPushButton::clicked, this, [this] { _showOrderDialog(); });
  // Off while a batch is on its way: its workers are spoken for.
  order_->setEnabled(!batch_sending::state().inFlight());
  // The line above covers a batch already under way when the page opens, this one the later
  // changes. With order_ as the context, the connection ends with the button.
  connect(&batch_sending::state(), &batch_sending::State::changed, order_, [this](bool inFlight) { order_->setEnabled(!inFlight); });

  lists_ = new RigListActions(ServiceRegistry::instance().get<PreferencesStore>(), this, grid());
  lists_->load();
  // Comes last: by now repository_, userId_ and lists_, which the callbacks from describe() use,
  // are all set.
  start();
}

// The renter's own bid wins over the rig lists. For user 42, a row whose bid has owner 42 and is
// not active turns yellow even if its rig is on a list; a row with owner 7 gets the colour of the
// lists. Without a user id no bid is parsed.
QColor FlashbidServersScreen::rowColour(const GridRow& row) const {
  if (userId_) {
    const std::optional<ParsedData> parsed = utils::parseData(textOf(row, flashbid_fields::kBids));
    if (parsed && parsed->owner == *userId_) return parsed->active ? kOwnActiveColour : kOwnInactiveColour;
  }
  // lists_ is null until the constructor has made it; a row coloured before that stays
  // transparent.
  return lists_ ? lists_->rowColour(row) : QColor(Qt::transparent);
}

std::vector<GridRow> FlashbidServersScreen::selectedRows() const { return grid()->selectedRows(); }

QMenu* FlashbidServersScreen::contextMenu() const { return lists_->menu(); }
FlashbidDetailDialog* FlashbidServersScreen::detailDialog() const { return detail_; }
// Gives null when the dialog now open is of another type, as well as when there is none.
OrderDialog* FlashbidServersScreen::orderDialog() const { return qobject_cast<OrderDialog*>(openDialogNow()); }

void FlashbidServersScreen::_handleAction(const GridSecondaryClick& click) {
  const std::optional<QString> rigId = RigListActions::rigIdOf(click.row);
  // The row of a server the feed could not read names no rig to list or look into.
  if (!rigId || *rigId == kErrorRow) return;
  // The texts are taken now and copied into the callback, so the choice shows the row as it was
  // clicked even if the grid has been reloaded meanwhile.
  const std::optional<QString> bids = textOf(click.row, flashbid_fields::kBids);
  const std::optional<QString> oc = textOf(click.row, flashbid_fields::kOc);
  QPointer<FlashbidServersScreen> self(this);
  const QString id = *rigId;
  lists_->openMenu(click, id,
                   {{QStringLiteral("Server bids"), QStringLiteral("ServerBids")},
                    {QStringLiteral("Server PL (OC)"), QStringLiteral("ServerPL")}},
                   [self, id, bids, oc](const QString& choice) {
                     if (!self) return;
                     // The choice is compared with the second string of an entry, not its label,
                     // so a label can be reworded without touching this.
                     if (choice == QStringLiteral("ServerBids")) self->_showBidsModal(id, bids);
                     else if (choice == QStringLiteral("ServerPL")) self->_showPLModal(id, oc);
                   });
}

void FlashbidServersScreen::_showBidsModal(const QString& rigId, const std::optional<QString>& bids) {
  // Only one detail dialog is kept, so the old one closes before its pointer is replaced. detail_
  // becomes null by itself when the dialog is deleted, so close() never reaches a dead one.
  if (detail_) detail_->close();
  detail_ = FlashbidDetailDialog::showBids(rigId, bids, this);
}

void FlashbidServersScreen::_showPLModal(const QString& rigId, const std::optional<QString>& oc) {
  if (detail_) detail_->close();
  detail_ = FlashbidDetailDialog::showGpus(rigId, oc, this);
}

// Gathers and checks everything before the dialog opens: the picked rows first, then the batch
// state, then the saved workers. Any failure on the way leaves without a dialog and with nothing
// sent.
void FlashbidServersScreen::_showOrderDialog() {
  if (openDialogNow()) return;
  // The picked rows, in the order they were picked; a row without its bids or GPUs ends the
  // action without a word.
  std::vector<PickedServer> picked;
  int gpuTotal = 0;
  for (const GridRow& row : grid()->selectedRows()) {
    const GridValue* gpus = row.find(flashbid_fields::kGpus);
    if (!gpus || !gpus->isText()) {
      qCDebug(lcFlashbidScreen) << "a picked row has no GPU text";
      return;
    }
    const GridValue* current = row.find(flashbid_fields::kCurBid);
    const GridValue* minimum = row.find(flashbid_fields::kMinBid);
    // Both bids must pass the number test, but their values go no further; the price comes from
    // the dialog.
    if (!current || !minimum || !current->asNumber() || !minimum->asNumber()) return;
    const int count = utils::extractCount(gpus->text());
    picked.push_back({RigListActions::rigIdOf(row).value_or(QString()), count});
    // The dialog multiplies the price by this sum: rows with 4 and 6 GPUs make 10, so a price of 2
    // shows a total of 20.00.
    gpuTotal += count;
  }

  // One batch at a time: the workers of the one in flight are spoken for.
  if (batch_sending::state().inFlight()) return;
  std::optional<QList<WorkerCredentials>> credentials;
  try {
    // Asks for one worker per picked server. No result means there are too few, which the notice
    // below tells the user.
    credentials = ServiceRegistry::instance().get<WorkersRepository>().getRequiredSavedCredential(int(picked.size()));
  } catch (const std::exception& e) {
    // A damaged stored list: said, not thrown out of the button's slot.
    notices::show(this, QStringLiteral("The saved workers cannot be read: ") + QString::fromUtf8(e.what()), std::chrono::seconds(6));
    return;
  }
  if (!credentials) {
    notices::show(this, QStringLiteral("Create more workers"), std::chrono::seconds(4));
    return;
  }

  auto* dialog = openDialog<OrderDialog>(int(picked.size()), gpuTotal, this);
  if (!dialog) return;
  // The answer is taken as the dialog finishes; it is deleted once closed.
  connect(dialog, &QDialog::finished, this, [this, dialog, picked, workers = *credentials](int) {
    const std::optional<BatchOrderInput> input = dialog->result();
    if (input) _sendBatch(picked, workers, *input);
  });
}

// The parameters are taken by value because a coroutine can outlive its caller's variables;
// references could dangle after the first suspension.
QCoro::Task<void> FlashbidServersScreen::_sendBatch(std::vector<PickedServer> picked, QList<WorkerCredentials> workers,
                                                    BatchOrderInput input) {
  std::vector<batch_sending::Server> servers;
  for (const PickedServer& server : picked) servers.push_back({server.rigId, server.gpus});
  co_await batch_sending::send(this, std::move(servers), std::move(workers), std::move(input));
}
