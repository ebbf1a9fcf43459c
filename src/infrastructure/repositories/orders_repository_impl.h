#pragma once
// The signed-in renter's orders, read from the marketplace web API, and their rows for the
// orders grid: status, progress, rental length, creation time and, for spot orders, the HiveOS
// rig running on the rented server with a link to it.

#include "domain/entities/grid_row.h"
#include "domain/entities/grid_table.h"
#include "domain/entities/order.h"
#include "domain/entities/worker_credentials.h"
#include "infrastructure/core/observer_list.h"
#include "infrastructure/repositories/orders_feed.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class HttpClient;

class HttpOrdersRepository {
 public:
  explicit HttpOrdersRepository(std::shared_ptr<HttpClient> client);

  // Throws AppException("Failed to fetch orders: " + cause); one bad entry fails them all.
  QCoro::Task<std::vector<Order>> fetchOrders();
  // One row per order, in the reply's order, read off the user-interface thread; the worker
  // credentials and the farm id come from the service registry, read anew on each call.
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

  // Percent of the rental length gone by at `nowSec` (0 to 100).
  static int calculateOrderCompletion(std::int64_t ct, std::int64_t mrl, std::int64_t nowSec);
  static int calculateOrderCompletion(std::int64_t ct, std::int64_t mrl);
  // "H:MM:SS" with hours unbounded, left-padded with "0" to 8 characters.
  static QString rentalLengthText(std::int64_t mrl);
  // The row of one order. `farmId` is the stored HiveOS farm id, if any.
  static GridRow orderRow(const Order& order, const QList<WorkerCredentials>& credentials,
                          const std::optional<QString>& farmId, std::int64_t nowSec);

 private:
  QCoro::Task<QByteArray> replyBytes();

  std::shared_ptr<HttpClient> client_;
  std::shared_ptr<OrdersFeed> feed_;  // shared with the reads in flight
  // Shared with the reloads in flight.
  std::shared_ptr<ObserverList<Reload>> observers_ = std::make_shared<ObserverList<Reload>>();
};
