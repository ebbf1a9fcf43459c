/*
 * Reads the renter's orders, either as entities or as grid rows, and tells observers about each
 * reload of the rows. The row path takes the raw reply, hands it to the shared OrdersFeed on
 * another thread, then comes back to inform the observers before returning the table. Its failures
 * are wrapped once and go both to the observers and to the caller. The static helpers pass
 * straight on to OrdersFeed, so a single row is computed by the same class as the grid.
 */
#include "infrastructure/repositories/orders_repository.h"

#include "domain/entities/app_exception.h"
#include "foundation/text_forms.h"
#include "infrastructure/core/off_thread.h"
#include "infrastructure/market/market_gateway.h"
#include "infrastructure/market/market_web_calls.h"
#include "infrastructure/core/work_in_flight.h"
#include "infrastructure/services/error_text.h"

#include <QDateTime>
#include <algorithm>

namespace {
const QString kFailure = QStringLiteral("Failed to fetch orders: ");
}  // namespace

HttpOrdersRepository::HttpOrdersRepository(std::shared_ptr<MarketGateway> gateway, RowContext rowContext)
    : gateway_(std::move(gateway)), rowContext_(std::move(rowContext)), feed_(std::make_shared<OrdersFeed>()) {}

QCoro::Task<std::vector<Order>> HttpOrdersRepository::fetchOrders() {
  std::shared_ptr<MarketGateway> gateway = gateway_;
  // A failure of the request comes with the call's own prefix.
  auto call = market_web_calls::ordersBytes();
  // Outside the try on purpose: a failure here already has its prefix, and the handler below would
  // add a second one.
  const QByteArray bytes = co_await gateway->run(std::move(call));
  std::exception_ptr error;
  try {
    co_return OrdersFeed::orders(OrdersFeed::parse(bytes));
  } catch (...) {
    error = std::current_exception();
  }
  throw AppException(kFailure + errorText(error), error);
}

namespace {

// The rows, and the orders themselves when someone follows them.
struct RowsRead {
  // If both optional parts below stay unset, nobody was following when the reply came and there is
  // nothing to tell.
  GridTable rows;
  std::optional<std::vector<Order>> orders;
  QString ordersFailure;
};

}  // namespace

QCoro::Task<GridTable> HttpOrdersRepository::fetchOrderRows() {
  const work_in_flight::Token inFlight;
  // The row context may be an empty function, and calling that would throw; the rows are then made
  // with a default context.
  OrderRowContext context = rowContext_ ? rowContext_() : OrderRowContext{};
  // Overwrites whatever time the context brought, so all rows of one reload are measured against
  // the same moment, in whole seconds: 5999 ms gives 5.
  context.nowSec = QDateTime::currentMSecsSinceEpoch() / 1000;
  // Taken before the first wait: whoever owns this repository may drop it meanwhile.
  std::shared_ptr<OrdersFeed> feed = feed_;
  std::shared_ptr<ObserverList<Reload>> observers = observers_;
  std::shared_ptr<MarketGateway> gateway = gateway_;
  std::exception_ptr error;
  try {
    // Only the bare request is taken from the call, so its own prefix is not applied and the one
    // added at the end is the only one.
    RemoteCall call = market_web_calls::ordersBytes().request;
    const HttpResponse reply = co_await gateway->send(std::move(call));
    const QByteArray bytes = reply.rawBody;
    // Decided before the work leaves this thread, so the reader thread never touches the observer
    // list. It also saves the second parse when nobody follows.
    const bool followed = !observers->empty();
    // Thousands of orders take a while to read: off the user-interface thread.
    auto read = [feed, bytes, context, followed] {
      RowsRead out;
      out.rows = feed->read(bytes, context);
      if (followed) {
        // A failure here is kept as text and not thrown, so the rows already read still reach the
        // caller while the observers learn why they got no orders.
        try {
          out.orders = OrdersFeed::orders(OrdersFeed::parse(bytes));
        } catch (...) {
          out.ordersFailure = AppException(kFailure + errorText(std::current_exception())).toString();
        }
      }
      return out;
    };
    RowsRead done = co_await off_thread::run<RowsRead>(std::move(read));
    if (done.orders || !done.ordersFailure.isEmpty()) {
      Reload reload;
      if (done.orders) reload.orders = std::move(*done.orders);
      reload.failure = done.ordersFailure;
      observers->tell(reload);
    }
    co_return std::move(done.rows);
  } catch (...) {
    // Leaving the handler with just the pointer lets the wrapping, telling and throwing happen
    // after it, for failures of the request and of the reading alike.
    error = std::current_exception();
  }
  const AppException failure(kFailure + errorText(error), error);
  // Told before the throw, since nothing after it would run. Observers get the same text as the
  // caller, with an empty order list.
  observers->tell(Reload{{}, failure.toString()});
  throw failure;
}

// The returned id is what unwatchOrders needs; an observer that is not removed goes on being told
// by later reloads.
int HttpOrdersRepository::watchOrders(OrdersObserver observer) { return observers_->add(std::move(observer)); }

void HttpOrdersRepository::unwatchOrders(int id) { observers_->remove(id); }

int HttpOrdersRepository::calculateOrderCompletion(std::int64_t ct, std::int64_t mrl, std::int64_t nowSec) {
  return OrdersFeed::completion(ct, mrl, nowSec);
}

int HttpOrdersRepository::calculateOrderCompletion(std::int64_t ct, std::int64_t mrl) {
  return calculateOrderCompletion(ct, mrl, QDateTime::currentMSecsSinceEpoch() / 1000);
}

QString HttpOrdersRepository::rentalLengthText(std::int64_t mrl) { return OrdersFeed::rentalLengthText(mrl); }

GridRow HttpOrdersRepository::orderRow(const Order& order, const QList<WorkerCredentials>& credentials,
                                       const std::optional<QString>& farmId, std::int64_t nowSec) {
  // The context is filled by position, so these three must stay in the order OrderRowContext
  // declares them.
  return OrdersFeed::row(order, OrderRowContext{credentials, farmId, nowSec});
}
