#include "presentation/screens/flashbid/flashbid_servers_screen.h"

#include "app/service_registry.h"
#include "infrastructure/repositories/batch_orders.h"
#include "infrastructure/repositories/flashbid_repository_impl.h"
#include "infrastructure/repositories/hiveos_workers_repository.h"
#include "infrastructure/repositories/servers_repository_impl.h"
#include "infrastructure/services/error_text.h"
#include "presentation/styles/grid_style.h"
#include "infrastructure/storage/preferences_store.h"
#include "infrastructure/services/utils/gpu_count.h"
#include "infrastructure/services/utils/parse_data.h"
#include "presentation/components/rig_list_actions.h"
#include "presentation/elements/icons.h"
#include "presentation/elements/notices.h"
#include "presentation/grid/data_grid.h"
#include "presentation/grid/grid_reload.h"
#include "presentation/grid/saved_views.h"
#include "domain/columns/flashbid_columns.h"
#include "presentation/screens/flashbid/flashbid_detail_dialog.h"
#include "presentation/screens/flashbid/batch_sending.h"
#include "presentation/screens/flashbid/order_dialog.h"
#include "presentation/screens/flashbid/worker_creation.h"
#include "presentation/styles/app_theme.h"
#include "presentation/styles/theme_follow.h"

#include <QHBoxLayout>
#include <QLoggingCategory>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcFlashbidScreen, "brimvale.flashbid")

namespace {

const QString kBids = QStringLiteral("bids");
const QString kOc = QStringLiteral("oc");
// The rig id of the row that stands for a server the feed could not read.
const QString kErrorRow = QStringLiteral("error");

// A cell's text, none when the row has no such cell.
std::optional<QString> textOf(const GridRow& row, const QString& field) {
  const GridValue* value = row.find(field);
  if (!value || value->isNull()) return std::nullopt;
  return value->textForm();
}

QPushButton* textButton(const QString& label, const char* name, QWidget* parent) {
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

FlashbidServersScreen::FlashbidServersScreen(Handover setRefresh, QWidget* parent)
    : QWidget(parent),
      repository_(ServiceRegistry::instance().get<FlashbidRepository>()),
      store_(ServiceRegistry::instance().get<PreferencesStore>()),
      userId_(ServiceRegistry::instance().get<RentRepository>().getUserId()),
      columns_(_initializeColumns()) {
  setObjectName(QStringLiteral("flashbidServersScreen"));
  QPointer<FlashbidServersScreen> self(this);
  if (setRefresh) setRefresh([self] {
      if (self) self->_fetchAndInitializeRows();
    });

  auto* bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("flashbidBar"));
  auto* barLayout = new QHBoxLayout(bar);
  barLayout->setContentsMargins(8, 0, 8, 0);
  save_ = textButton(QStringLiteral("Save filters & sort"), "saveFiltersButton", bar);
  workers_ = textButton(QStringLiteral("Create 10 workers"), "createWorkersButton", bar);
  order_ = textButton(QStringLiteral("Create order"), "createOrderButton", bar);
  update_ = new QToolButton(bar);
  update_->setObjectName(QStringLiteral("updateButton"));
  update_->setToolTip(QStringLiteral("Update"));
  update_->setAccessibleName(QStringLiteral("Update"));
  update_->setAutoRaise(true);
  update_->setIconSize(QSize(24, 24));
  update_->setCursor(Qt::PointingHandCursor);
  barLayout->addWidget(save_);
  barLayout->addWidget(workers_);
  barLayout->addWidget(order_);
  barLayout->addStretch(1);
  barLayout->addWidget(update_);
  connect(save_, &QPushButton::clicked, this, &FlashbidServersScreen::_saveFiltersAndSort);
  connect(update_, &QToolButton::clicked, this, [this] { _fetchAndInitializeRows(); });
  connect(workers_, &QPushButton::clicked, this, [this] { worker_creation::saveWorkers(this); });
  connect(order_, &QPushButton::clicked, this, [this] { _showOrderDialog(); });
  // Off while a batch is on its way: its workers are spoken for.
  order_->setEnabled(!batch_sending::state().inFlight());
  connect(&batch_sending::state(), &batch_sending::State::changed, order_, [this](bool inFlight) { order_->setEnabled(!inFlight); });

  DataGridHandlers handlers;
  handlers.onLoaded = [self](GridStateHandle handle) {
    if (!self) return;
    self->handle_ = handle;
    handle.setSelectingMode(GridSelectingMode::Row);
    handle.setShowColumnFilter(true);
    self->_loadFiltersAndSort();
  };
  handlers.onRowSecondaryTap = [self](const GridSecondaryClick& click) {
    if (self) self->_handleAction(click);
  };
  handlers.rowColor = [self](const GridRow& row) { return self ? self->rowColour(row) : QColor(Qt::transparent); };
  grid_ = new DataGrid(columns_, {}, getGridConfig(theme_follow::isDark(this)), GridSelectionMode::Multi,
                       std::move(handlers), this);
  grid_->setObjectName(QStringLiteral("flashbidGrid"));
  lists_ = new RigListActions(store_, this, grid_);
  lists_->load();

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 8, 0, 0);
  layout->setSpacing(8);
  layout->addWidget(bar);
  layout->addWidget(grid_, 1);

  theme_follow::follow(this, [this] { followTheme(); });
  _initializeRows();
}

FlashbidServersScreen::~FlashbidServersScreen() {
  // An open order dialog goes with the screen; its closing must not reach a screen being destroyed.
  if (orderDialog_) disconnect(orderDialog_, nullptr, this, nullptr);
}

void FlashbidServersScreen::followTheme() {
  const bool dark = theme_follow::isDark(this);
  update_->setIcon(icons::refresh(app_theme::foreground(dark)));
  if (grid_->config().isDarkTheme != dark) grid_->setConfig(getGridConfig(dark));
}

QColor FlashbidServersScreen::rowColour(const GridRow& row) const {
  if (userId_) {
    const std::optional<ParsedData> parsed = utils::parseData(textOf(row, kBids));
    if (parsed && parsed->owner == *userId_) return parsed->active ? kOwnActiveColour : kOwnInactiveColour;
  }
  return lists_ ? lists_->rowColour(row) : QColor(Qt::transparent);
}

std::vector<GridRow> FlashbidServersScreen::selectedRows() const { return grid_->selectedRows(); }

// A failed first fill leaves the grid empty; "Update" tries again.
QCoro::Task<void> FlashbidServersScreen::_initializeRows() {
  QPointer<FlashbidServersScreen> self(this);
  co_await _fetchAndInitializeRows();
  if (self) firstLoadDone_ = true;
}

QCoro::Task<void> FlashbidServersScreen::_fetchAndInitializeRows() {
  QCoro::Task<GridTable> rows = repository_.fetchFlashbidServers();
  std::function<void(const QString&)> failed =
      [](const QString& error) { qCDebug(lcFlashbidScreen).noquote() << QStringLiteral("Error fetching orders: ") + error; };
  std::function<void()> after = [this] { _loadSort(); };
  co_await grid_reload::replaceRows(grid_, std::move(rows), std::move(failed), std::move(after));
}

void FlashbidServersScreen::_loadFiltersAndSort() { SavedViews::loadFiltersAndSort(handle_, store_, kViewKey); }

void FlashbidServersScreen::_loadSort() { SavedViews::loadSort(handle_, store_, kViewKey); }

void FlashbidServersScreen::_saveFiltersAndSort() { SavedViews::saveFiltersAndSort(handle_, store_, kViewKey); }

QMenu* FlashbidServersScreen::contextMenu() const { return lists_->menu(); }
FlashbidDetailDialog* FlashbidServersScreen::detailDialog() const { return detail_; }
OrderDialog* FlashbidServersScreen::orderDialog() const { return orderDialog_; }

void FlashbidServersScreen::_handleAction(const GridSecondaryClick& click) {
  const std::optional<QString> rigId = RigListActions::rigIdOf(click.row);
  // The row of a server the feed could not read names no rig to list or look into.
  if (!rigId || *rigId == kErrorRow) return;
  const std::optional<QString> bids = textOf(click.row, kBids);
  const std::optional<QString> oc = textOf(click.row, kOc);
  QPointer<FlashbidServersScreen> self(this);
  const QString id = *rigId;
  lists_->openMenu(click, id,
                   {{QStringLiteral("Server bids"), QStringLiteral("ServerBids")},
                    {QStringLiteral("Server PL (OC)"), QStringLiteral("ServerPL")}},
                   [self, id, bids, oc](const QString& choice) {
                     if (!self) return;
                     if (choice == QStringLiteral("ServerBids")) self->_showBidsModal(id, bids);
                     else if (choice == QStringLiteral("ServerPL")) self->_showPLModal(id, oc);
                   });
}

void FlashbidServersScreen::_showBidsModal(const QString& rigId, const std::optional<QString>& bids) {
  if (detail_) detail_->close();
  detail_ = FlashbidDetailDialog::showBids(rigId, bids, this);
}

void FlashbidServersScreen::_showPLModal(const QString& rigId, const std::optional<QString>& oc) {
  if (detail_) detail_->close();
  detail_ = FlashbidDetailDialog::showGpus(rigId, oc, this);
}

void FlashbidServersScreen::_showOrderDialog() {
  if (orderDialog_) return;
  // The picked rows, in the order they were picked; a row without its bids or GPUs ends the
  // action without a word.
  std::vector<PickedServer> picked;
  int gpuTotal = 0;
  for (const GridRow& row : grid_->selectedRows()) {
    const GridValue* gpus = row.find(QStringLiteral("gpus"));
    if (!gpus || !gpus->isText()) {
      qCDebug(lcFlashbidScreen) << "a picked row has no GPU text";
      return;
    }
    const GridValue* current = row.find(QStringLiteral("cur_bid"));
    const GridValue* minimum = row.find(QStringLiteral("min_bid"));
    if (!current || !minimum || !current->asNumber() || !minimum->asNumber()) return;
    const int count = utils::extractCount(gpus->text());
    picked.push_back({RigListActions::rigIdOf(row).value_or(QString()), count});
    gpuTotal += count;
  }

  // One batch at a time: the workers of the one in flight are spoken for.
  if (batch_sending::state().inFlight()) return;
  std::optional<QList<WorkerCredentials>> credentials;
  try {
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

  auto* dialog = new OrderDialog(int(picked.size()), gpuTotal, this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  orderDialog_ = dialog;
  // The answer is taken as the dialog finishes; it is deleted once closed.
  connect(dialog, &QDialog::finished, this, [this, dialog, picked, workers = *credentials](int) {
    const std::optional<BatchOrderInput> input = dialog->result();
    if (input) _sendBatch(picked, workers, *input);
  });
  dialog->open();
}

QCoro::Task<void> FlashbidServersScreen::_sendBatch(std::vector<PickedServer> picked, QList<WorkerCredentials> workers,
                                                    BatchOrderInput input) {
  std::vector<batch_sending::Server> servers;
  for (const PickedServer& server : picked) servers.push_back({server.rigId, server.gpus});
  co_await batch_sending::send(this, std::move(servers), std::move(workers), std::move(input));
}
