/*
 * Fills a GridPage with the renter's orders and sends the edits made on them. describe() hands the
 * base class the columns, row colours and callbacks; choosing a row opens the action dialog, and
 * when that finishes _afterAction() sends an edit, if there is one, and then reloads the rows. The
 * reload follows a dismissed dialog too.
 */
#include "presentation/screens/gpu_tab/orders_screen.h"
#include "domain/fields/order_fields.h"

#include "app/service_registry.h"
#include "domain/entities/order.h"
#include "infrastructure/repositories/orders_repository.h"
#include "domain/rules/gpu_count.h"
#include "presentation/elements/notices.h"
#include "presentation/screens/gpu_tab/order_action_dialog.h"
#include "domain/columns/order_columns.h"

#include <QLoggingCategory>
#include <QPointer>
#include <cmath>

Q_LOGGING_CATEGORY(lcOrders, "brimvale.orders")

std::vector<GridColumn> OrdersScreen::_initializeColumns() { return order_columns::all(); }

// The first match wins: an order that is online and paused is kPaused even with the status
// "Deployed". The status counts only for an order known to be online and not paused.
QColor OrdersScreen::rowColour(const GridRow& row) {
  const GridValue online = row.value(order_fields::kOnline);
  const GridValue paused = row.value(order_fields::kPaused);
  const QString status = row.value(order_fields::kStatus).text();
  if (online.isBool() && !online.toBool()) return kOffline;
  if (!online.toBool()) return QColor(Qt::transparent);  // neither true nor false
  if (paused.toBool()) return kPaused;
  if (status == QStringLiteral("Deploying")) return kDeploying;
  if (status == QStringLiteral("Deployed")) return kDeployed;
  return QColor(Qt::transparent);
}

// Runs before the base class and the members are constructed, so it may only store self; the
// callbacks use it later.
GridPageDescription OrdersScreen::describe(OrdersScreen* self) {
  GridPageDescription d;
  d.gridName = QStringLiteral("ordersGrid");
  d.columns = _initializeColumns();
  d.viewKey = kViewKey;
  // The request keeps what it needs, whatever becomes of the screen.
  d.fetch = [self](std::int64_t) { return wholeTable(self->repository_->fetchOrderRows()); };
  d.log = lcOrders;
  d.reloadFailure = QStringLiteral("Error fetching orders: ");
  d.failureSubject = QStringLiteral("Your orders could not be loaded");
  d.rowColour = [](const GridRow& row) { return rowColour(row); };
  d.chosen = [self](const GridRow& row) { self->_handleAction(row); };
  return d;
}

OrdersScreen::OrdersScreen(Handover setUpdate, Handover setSave, QWidget* parent)
    : GridPage(describe(this), parent), repository_(ServiceRegistry::instance().getShared<HttpOrdersRepository>()) {
  setObjectName(QStringLiteral("ordersScreen"));
  QPointer<OrdersScreen> self(this);
  if (setUpdate) setUpdate([self] {
      if (self) self->_fetchAndInitializeRows();
    });
  if (setSave) setSave([self] {
      if (self) self->_saveFiltersAndSort();
    });
  // Last, because the fetch callback reads repository_, which is set only after the base class has
  // been constructed.
  start();
}

void OrdersScreen::_handleAction(const GridRow& row) {
  // The finished handler passes on copies of the row and the result; dialog->result() is the
  // optional edit, which hides the code of QDialog::result().
  auto* dialog = openDialog<OrderActionDialog>(row, this);
  // The result is taken as the dialog finishes; it is deleted once closed.
  if (dialog) connect(dialog, &QDialog::finished, this, [this, dialog, chosen = row](int) { _afterAction(chosen, dialog->result()); });
}

QCoro::Task<void> OrdersScreen::_afterAction(GridRow row, std::optional<OrderEditResult> result) {
  QPointer<OrdersScreen> self(this);
  if (result) {
    // Keeps a missing value apart from a zero: with pl 250 and core_lock 1500 in oc, coreLock is
    // 1500 while coreOffset, memOffset and memLock stay empty.
    auto optional = [&](const char* key) -> std::optional<std::int64_t> {
      const auto it = result->oc.find(QString::fromLatin1(key));
      return it == result->oc.end() ? std::nullopt : std::optional<std::int64_t>(it->second);
    };
    EditOrder edit;
    const GridValue id = row.value(order_fields::kId);
    edit.orderId = id.isInt() ? id.toInt() : static_cast<std::int64_t>(std::llround(id.asNumber().value_or(0)));
    edit.price = result->price;
    edit.gpuCount = utils::extractCountX(row.value(order_fields::kSpecsGpu).textForm());
    edit.pl = optional("pl").value_or(0);
    edit.coreOffset = optional("core_offset");
    edit.memOffset = optional("mem_offset");
    edit.coreLock = optional("core_lock");
    edit.memLock = optional("mem_lock");
    // Kept while the change runs: the screen may be left meanwhile.
    const std::shared_ptr<HttpOrdersRepository> repository = repository_;
    // Taken now, as the screen may be gone when the reply comes; the window may still be there to
    // show the notice.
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
      // Does not end the coroutine: the reload below runs after a failed edit as well.
      qCWarning(lcOrders) << "editing order" << edit.orderId << "failed:" << e.what();
    }
    if (!self) co_return;
  }
  co_await _fetchAndInitializeRows();
}
