#include "presentation/screens/flashbid/flashbid_servers_screen.h"

#include "app/service_registry.h"
#include "infrastructure/repositories/flashbid_repository_impl.h"
#include "infrastructure/repositories/servers_repository_impl.h"
#include "infrastructure/services/grid_style.h"
#include "infrastructure/services/preferences_store.h"
#include "infrastructure/services/utils/parse_data.h"
#include "presentation/components/rig_list_actions.h"
#include "presentation/elements/icons.h"
#include "presentation/grid/data_grid.h"
#include "presentation/grid/grid_reload.h"
#include "presentation/grid/saved_views.h"
#include "presentation/screens/flashbid/flashbid_detail_dialog.h"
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

const QString kRigId = QStringLiteral("rig_id");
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

std::vector<GridColumn> FlashbidServersScreen::_initializeColumns() {
  using C = GridColumn;
  const QString whole = QStringLiteral("#,###");
  const QString fine = QStringLiteral("#,###.########");
  const QString four = QStringLiteral("#,###.####");
  return {
      C::number("rig_id", "Rig ID", whole),
      C::number("min_bid", "Min bid", fine),
      C::number("cur_bid", "Current bid", fine),
      C::text("bids", "Bids"),
      C::text("gpus", "GPUs"),
      C::text("oc", "OC"),
      C::text("cpu", "CPU"),
      C::number("cores", "Cores", whole),
      C::number("threads", "Threads", whole),
      C::number("ram", "RAM", four),
      C::number("cuda", "CUDA", QStringLiteral("#,###.#")),
      C::number("mrl", "Max rent time", whole),
      C::text("cc", "CC"),
      C::number("host", "Host", whole),
      C::number("reliability", "Reliability", four),
      C::number("energy_price", "Energy price", fine),
  };
}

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
  // "Create 10 workers" and "Create order" are wired with the HiveOS workers and batch orders.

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

FlashbidServersScreen::~FlashbidServersScreen() = default;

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
  const std::optional<QString> rigId = textOf(row, kRigId);
  if (!rigId || !lists_) return QColor(Qt::transparent);
  return lists_->listColour(*rigId).value_or(QColor(Qt::transparent));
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
  co_await grid_reload::replaceRows(
      grid_, std::move(rows),
      [](const QString& error) { qCDebug(lcFlashbidScreen).noquote() << QStringLiteral("Error fetching orders: ") + error; },
      [this] { _loadSort(); });
}

void FlashbidServersScreen::_loadFiltersAndSort() { SavedViews::loadFiltersAndSort(handle_, store_, kViewKey); }

void FlashbidServersScreen::_loadSort() { SavedViews::loadSort(handle_, store_, kViewKey); }

void FlashbidServersScreen::_saveFiltersAndSort() { SavedViews::saveFiltersAndSort(handle_, store_, kViewKey); }

QMenu* FlashbidServersScreen::contextMenu() const { return lists_->menu(); }
FlashbidDetailDialog* FlashbidServersScreen::detailDialog() const { return detail_; }

void FlashbidServersScreen::_handleAction(const GridSecondaryClick& click) {
  const std::optional<QString> rigId = textOf(click.row, kRigId);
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
