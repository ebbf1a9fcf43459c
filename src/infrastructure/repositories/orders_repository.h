#pragma once
// The signed-in renter's orders: read from the marketplace web API, with their rows for the
// orders grid (status, progress, rental length, creation time and, for spot orders, the HiveOS
// rig running on the rented server with a link to it); and every action on them: create, cancel,
// reboot, change price and overclocking, and batches of spot bids. An action whose answer was
// lost after it may have reached the marketplace is told by reading the orders again.

#include "domain/entities/action_outcome.h"
#include "domain/entities/grid_row.h"
#include "domain/entities/grid_table.h"
#include "domain/entities/order.h"
#include "domain/entities/worker_credentials.h"
#include "infrastructure/core/observer_list.h"
#include "infrastructure/repositories/batch_orders.h"
#include "infrastructure/repositories/create_order_request.h"
#include "infrastructure/feeds/orders_feed.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class MarketGateway;

class HttpOrdersRepository {
 public:
  // What the rows need besides the reply: the kept worker credentials and the farm id, read
  // anew for every reload (the time is the repository's own).
  using RowContext = std::function<OrderRowContext()>;

  explicit HttpOrdersRepository(std::shared_ptr<MarketGateway> gateway, RowContext rowContext = {});

  // Throws AppException("Failed to fetch orders: " + cause); one bad entry fails them all.
  QCoro::Task<std::vector<Order>> fetchOrders();
  // One row per order, in the reply's order, read off the user-interface thread; the worker
  // credentials and the farm id come from the row context, read anew on each call.
  // Throws as fetchOrders does.
  QCoro::Task<GridTable> fetchOrderRows();

  // What a reload of the order rows told, for those that follow the orders without asking for
  // them again: the orders, or why there are none.
  struct Reload {
    std::vector<Order> orders;
    QString failure;  // empty when the orders came
  };
  using OrdersObserver = std::function<void(const Reload&)>;
  // Told after every reload of the order rows, whoever asked for it; returns the id to stop with.
  int watchOrders(OrdersObserver observer);
  void unwatchOrders(int id);

  // Renting a server with a create-order body (create_order::body). Done with the order's id when
  // the marketplace placed it, Refused with its answer's "error" text when it said no. When the
  // answer was lost, or says this account rents the server already, `progress` is told and the
  // orders are read again: Done when the server has an order of this account, Refused when it has
  // none, Unknown when the orders cannot be read. Throws AppException("Failed to create order: "
  // + cause) when the request surely did not reach the marketplace or it answered with an error
  // status.
  QCoro::Task<ActionOutcome> createOrder(boost::json::object body, ActionProgress progress = {});
  // The same for what the order dialog or the command line says of the order (the body is built
  // here, as create_order::body builds it).
  QCoro::Task<ActionOutcome> createOrder(create_order::Form form, ActionProgress progress = {});
  // Cancelling and rebooting an order: Done when the reply's "status" is "ok". A lost answer to a
  // cancel is told by whether the order still runs; a reboot leaves no trace to read, so its lost
  // answer is Unknown. Throw as createOrder does ("Failed to cancel order: ", "Failed to reboot
  // order: ").
  QCoro::Task<ActionOutcome> cancelOrder(std::int64_t orderId, ActionProgress progress = {});
  QCoro::Task<ActionOutcome> rebootOrder(std::int64_t orderId, ActionProgress progress = {});
  // A new price and overclocking of a spot order, through the v1 API: Done when the marketplace
  // lists the order among those it updated. A lost answer is told by the order's price.
  QCoro::Task<ActionOutcome> editOrder(EditOrder edit, ActionProgress progress = {});

  // A batch of spot bids, one order per bid (batch_orders::order), sent at once.
  struct BidsOutcome {
    // The marketplace's answer; none when it was lost.
    std::optional<CreateOrderResponse> response;
    QStringList rented;     // servers whose order stands: their workers are bound to them
    QStringList notRented;  // servers without an order: their workers stay free
    bool checked = false;   // the answer was lost and the orders were read again
    bool unknown = false;   // ... and could not be read: nothing is known of any server
    QString message;        // why the outcome is unknown
  };
  // Throws AppException("Failed to create order: " + cause) when the batch surely did not reach
  // the marketplace, it answered with an error status, or its answer has another shape than
  // CreateOrderResponse reads.
  QCoro::Task<BidsOutcome> placeBids(QList<batch_orders::Bid> bids, ActionProgress progress = {});

  // Percent of the rental length gone by at `nowSec` (0 to 100).
  static int calculateOrderCompletion(std::int64_t ct, std::int64_t mrl, std::int64_t nowSec);
  static int calculateOrderCompletion(std::int64_t ct, std::int64_t mrl);
  // "H:MM:SS" with hours unbounded, left-padded with "0" to 8 characters.
  static QString rentalLengthText(std::int64_t mrl);
  // The row of one order. `farmId` is the stored HiveOS farm id, if any.
  static GridRow orderRow(const Order& order, const QList<WorkerCredentials>& credentials,
                          const std::optional<QString>& farmId, std::int64_t nowSec);

 private:
  std::shared_ptr<MarketGateway> gateway_;
  RowContext rowContext_;
  std::shared_ptr<OrdersFeed> feed_;  // shared with the reads in flight
  // Shared with the reloads in flight.
  std::shared_ptr<ObserverList<Reload>> observers_ = std::make_shared<ObserverList<Reload>>();
};
