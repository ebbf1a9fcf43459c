/*
 * Shows the orders in a grid and lets the user change one by selecting its row. The constructor
 * hands its owner a reload and a save callback, builds the grid and starts the first load. The
 * grid's state handle arrives through the loaded callback, and the saved filters and sort are read
 * and written through it. Selecting a row opens a dialog; when it finishes, its result, if there
 * is one, is sent as an edit through the repository, and the rows are then fetched again. Work
 * that waits on the network checks that the screen still exists before touching it.
 */
#include "presentation/screens/main_tab/orders_screen.h"

#include "app/service_registry.h"
#include "domain/entities/order.h"
#include "infrastructure/repositories/orders_repository_impl.h"
#include "presentation/styles/grid_style.h"
#include "infrastructure/storage/preferences_store.h"
#include "infrastructure/services/utils/gpu_count.h"
#include "presentation/grid/data_grid.h"
#include "presentation/grid/grid_reload.h"
#include "presentation/elements/notices.h"
#include "presentation/grid/saved_views.h"
#include "presentation/screens/main_tab/order_action_dialog.h"
#include "domain/columns/order_columns.h"
#include "presentation/styles/theme_follow.h"

#include <QLoggingCategory>
#include <QPointer>
#include <cmath>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcOrders, "brimvale.orders")

std::vector<GridColumn> OrdersScreen::_initializeColumns() { return order_columns::all(); }

// The order of the tests decides the colour: offline beats paused, and paused beats the status. A
// row with online true, paused true and status "Deployed" gets kPaused, while online false gives
// kOffline whatever the other two hold.
QColor OrdersScreen::rowColour(const GridRow& row) {
  const GridValue online = row.value(QStringLiteral("online"));
  const GridValue paused = row.value(QStringLiteral("paused"));
  const QString status = row.value(QStringLiteral("status")).text();
  if (online.isBool() && !online.toBool()) return kOffline;
  if (!online.toBool()) return QColor(Qt::transparent);  // neither true nor false
  if (paused.toBool()) return kPaused;
  if (status == QStringLiteral("Deploying")) return kDeploying;
  if (status == QStringLiteral("Deployed")) return kDeployed;
  return QColor(Qt::transparent);
}

OrdersScreen::OrdersScreen(Handover setUpdate, Handover setSave, QWidget* parent)
    : QWidget(parent),
      repository_(ServiceRegistry::instance().getShared<HttpOrdersRepository>()),
      store_(ServiceRegistry::instance().get<PreferencesStore>()),
      columns_(_initializeColumns()) {
  setObjectName(QStringLiteral("ordersScreen"));

  // The callbacks handed out below can be called after the screen is destroyed; the QPointer is
  // null by then, so such a call does nothing.
  QPointer<OrdersScreen> self(this);
  if (setUpdate) setUpdate([self] {
      if (self) self->_fetchAndInitializeRows();
    });
  if (setSave) setSave([self] {
      if (self) self->_saveFiltersAndSort();
    });

  DataGridHandlers handlers;
  handlers.onLoaded = [self](GridStateHandle handle) {
    if (!self) return;
    // The handle has to be stored before the saved view is loaded, because _loadFiltersAndSort
    // works on handle_.
    self->handle_ = handle;
    handle.setSelectingMode(GridSelectingMode::Row);
    handle.setShowColumnFilter(true);
    self->_loadFiltersAndSort();
  };
  handlers.onSelected = [self](std::optional<GridRow> row) {
    if (self) self->_handleAction(std::move(row));
  };
  handlers.rowColor = [](const GridRow& row) { return rowColour(row); };
  // The grid starts without rows and takes over the handlers, so they must be complete before this
  // line.
  grid_ = new DataGrid(columns_, {}, getGridConfig(theme_follow::isDark(this)), GridSelectionMode::Single, std::move(handlers), this);
  grid_->setObjectName(QStringLiteral("ordersGrid"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(grid_);

  theme_follow::follow(this, [this] { followTheme(); });
  // A QCoro task starts running at once, up to its first wait, and goes on though the returned
  // task is dropped. The load uses grid_, so it has to come after the grid is built.
  _initializeRows();
}

OrdersScreen::~OrdersScreen() {
  // An open dialog goes with the screen; its closing must not reach a screen being destroyed.
  if (dialog_) disconnect(dialog_, nullptr, this, nullptr);
}

void OrdersScreen::followTheme() {
  const bool dark = theme_follow::isDark(this);
  // The configuration is replaced only when the darkness really changed, so other theme
  // notifications leave the grid alone.
  if (grid_->config().isDarkTheme != dark) grid_->setConfig(getGridConfig(dark));
}

// A failed first load leaves the grid empty; "Update all data" tries again.
QCoro::Task<void> OrdersScreen::_initializeRows() {
  QPointer<OrdersScreen> self(this);
  co_await _fetchAndInitializeRows();
  if (self) firstLoadDone_ = true;
}

QCoro::Task<void> OrdersScreen::_fetchAndInitializeRows() {
  // The request keeps what it needs, whatever becomes of the screen.
  QCoro::Task<GridTable> rows = repository_->fetchOrderRows();
  std::function<void(const QString&)> failed =
      [](const QString& error) { qCDebug(lcOrders).noquote() << QStringLiteral("Error fetching orders: ") + error; };
  // After a reload the saved sort is applied again but not the saved filters, which are read when
  // the grid reports itself loaded.
  std::function<void()> after = [this] { _loadSort(); };
  co_await grid_reload::replaceRows(grid_, std::move(rows), std::move(failed), std::move(after));
}

void OrdersScreen::_loadFiltersAndSort() { SavedViews::loadFiltersAndSort(handle_, store_, kViewKey); }

void OrdersScreen::_loadSort() { SavedViews::loadSort(handle_, store_, kViewKey); }

void OrdersScreen::_saveFiltersAndSort() { SavedViews::saveFiltersAndSort(handle_, store_, kViewKey); }

void OrdersScreen::_handleAction(std::optional<GridRow> row) {
  // An empty selection opens nothing, and neither does a second selection while a dialog is held.
  if (!row || dialog_) return;
  auto* dialog = new OrderActionDialog(*row, this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog_ = dialog;
  // The result is taken as the dialog finishes; it is deleted once closed.
  connect(dialog, &QDialog::finished, this, [this, dialog, chosen = *row](int) { _afterAction(chosen, dialog->result()); });
  // open() returns at once, so the outcome comes through the finished signal connected above.
  dialog->open();
}

// Row and result are taken by value because the coroutine outlives the signal handler that starts
// it. Without a result the edit is skipped and the rows are just reloaded.
QCoro::Task<void> OrdersScreen::_afterAction(GridRow row, std::optional<OrderEditResult> result) {
  QPointer<OrdersScreen> self(this);
  if (result) {
    // Keeps "not set" apart from zero: with oc holding pl 250 and core_lock 0, coreLock becomes 0
    // while coreOffset, memOffset and memLock stay empty. For pl alone a missing key turns into 0.
    auto optional = [&](const char* key) -> std::optional<std::int64_t> {
      const auto it = result->oc.find(QString::fromLatin1(key));
      return it == result->oc.end() ? std::nullopt : std::optional<std::int64_t>(it->second);
    };
    EditOrder edit;
    const GridValue id = row.value(QStringLiteral("id"));
    // An id that is not stored as an integer is rounded to the nearest one, so 1234.0 becomes
    // 1234.
    edit.orderId = id.isInt() ? id.toInt() : static_cast<std::int64_t>(std::llround(id.asNumber().value_or(0)));
    edit.price = result->price;
    edit.gpuCount = utils::extractCountX(row.value(QStringLiteral("specs_gpu")).textForm());
    edit.pl = optional("pl").value_or(0);
    edit.coreOffset = optional("core_offset");
    edit.memOffset = optional("mem_offset");
    edit.coreLock = optional("core_lock");
    edit.memLock = optional("mem_lock");
    // Kept while the change runs: the screen may be left meanwhile.
    const std::shared_ptr<HttpOrdersRepository> repository = repository_;
    // Notices belong to the top-level window, which may outlive this screen. It is looked up
    // before the wait, since the screen may be gone afterwards.
    QPointer<QWidget> window(this->window());
    ActionProgress progress = [window](const QString& text) {
      if (window) notices::show(window, text, std::chrono::seconds(4));
    };
    try {
      const ActionOutcome outcome = co_await repository->editOrder(edit, progress);
      // A plain answer is not shown (the reload shows the order); what a check after a lost
      // answer found is.
      if ((outcome.checked || outcome.unknown()) && window) notices::show(window, outcome.message, std::chrono::seconds(6));
    } catch (const std::exception& e) {
      // A failed edit ends here in the log, so control still reaches the reload below.
      qCWarning(lcOrders) << "editing order" << edit.orderId << "failed:" << e.what();
    }
    // Up to this point only locals were used after the wait; the reload needs the screen itself.
    if (!self) co_return;
  }
  co_await _fetchAndInitializeRows();
}
