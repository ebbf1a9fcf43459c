// The actions on orders: each is sent once through the gateway; an answer lost after the
// request may have arrived is told by reading the orders again.
#include "infrastructure/repositories/orders_repository.h"

#include "foundation/json_text.h"
#include "infrastructure/core/work_in_flight.h"
#include "infrastructure/market/market_gateway.h"
#include "infrastructure/market/market_v1_calls.h"
#include "infrastructure/market/market_web_calls.h"
#include "infrastructure/repositories/order_reconciliation.h"

#include <boost/json.hpp>
#include <cmath>

namespace json = boost::json;
using Result = ActionOutcome::Result;

namespace {

// An empty progress is skipped, so the actions can report without testing it first.
void tell(const ActionProgress& progress, const QString& text) {
  if (!progress) return;
  auto copy = progress;  // it may run a nested event loop that drops its owner
  copy(text);
}

// Why the orders could not tell.
QString stillUnknown(const QString& what, const std::exception_ptr& readFailure) {
  // Both texts go into one arg call, which fills the two places in a single pass: a "%1" or "%2"
  // inside the error text stays as it is, where chained calls would replace it.
  return QStringLiteral("Whether %1 is not known: the answer was lost, and the orders could not be read (%2). "
                        "Look at your orders before trying again.")
      .arg(what, errorText(readFailure));
}

// Used when the read of the orders failed. checked is set all the same: it says that a check was
// tried, not that it settled anything.
ActionOutcome unknownOutcome(QString message) {
  ActionOutcome out;
  out.result = Result::Unknown;
  out.checked = true;
  out.message = std::move(message);
  return out;
}

// The orders as they are now, or why they cannot be read.
struct OrdersNow {
  std::vector<Order> orders;
  std::exception_ptr failure;
};

// Turns a failed read into a value, so an action can answer "unknown" instead of throwing after
// its request may already have taken effect. Test failure before using orders: an empty list with
// no failure truly means no orders, while with a failure it means nothing.
QCoro::Task<OrdersNow> readOrders(HttpOrdersRepository& repository) {
  OrdersNow now;
  try {
    now.orders = co_await repository.fetchOrders();
  } catch (...) {
    now.failure = std::current_exception();
  }
  co_return now;
}

}  // namespace

// Sends the order once and returns at once when the reply settles it. Two cases go on to read the
// orders: a lost answer, and a refusal saying that the server is rented already. The order found,
// or its absence, then decides the result. A placed order leaves result at its default, as the
// successes of the other actions here do.
QCoro::Task<ActionOutcome> HttpOrdersRepository::createOrder(json::object body, ActionProgress progress) {
  // Held in the coroutine's frame, so it lasts over every await until the action returns.
  const work_in_flight::Token inFlight;
  // A share of its own keeps the gateway alive while the call is awaited. The later read goes
  // through this repository, which must therefore still exist by then.
  std::shared_ptr<MarketGateway> gateway = gateway_;
  // The server's name is copied out here because body is moved into the call below, and
  // serverValue points into body.
  const json::value* serverValue = body.if_contains("renting_server");
  const QString server = serverValue ? json_text::displayText(*serverValue) : QString();
  auto call = market_web_calls::createOrder(std::move(body));
  const std::optional<create_order::Reply> reply = co_await gateway->runUnlessLost(std::move(call));
  // From here on an empty reply means that the answer was lost; a reply that is present and still
  // gets past the block below is the "already rented" one.
  const bool lost = !reply;
  ActionOutcome out;
  if (reply) {
    out.status = reply->status;
    if (reply->placed()) {
      out.orderId = reply->orderId;
      co_return out;
    }
    // "You already rent server …" answers an order sent again after it was placed: the orders tell.
    out.message = reply->error;
    // Any other refusal is final, so the orders are not read for it.
    if (!order_reconciliation::saysAlreadyRented(reply->error)) {
      out.result = Result::Refused;
      co_return out;
    }
  }
  tell(progress, lost ? QStringLiteral("The marketplace may have placed the order; checking…")
                      : QStringLiteral("The marketplace says the server is rented already; checking…"));
  const OrdersNow now = co_await readOrders(*this);
  if (now.failure) co_return unknownOutcome(stillUnknown(QStringLiteral("the order was placed"), now.failure));
  out.checked = true;
  if (const auto order = order_reconciliation::orderOnServer(now.orders, server)) {
    out.result = Result::Done;
    out.orderId = order->id;
    // An order found after an "already rented" reply was there before this request, so it is
    // marked as earlier. After a lost answer the order found is taken as the one just sent.
    out.earlier = !lost;
    out.message = lost ? QStringLiteral("The marketplace placed the order: order %1 on server %2.").arg(order->id).arg(server)
                       : QStringLiteral("You rent server %1 already: order %2.").arg(server).arg(order->id);
    co_return out;
  }
  // No order on the server means refused in both cases. Only the lost one needs a new message,
  // since out.message already holds the reply's error in the other.
  out.result = Result::Refused;
  // Said to be rented by this account, yet no order of it: the marketplace's own words stand.
  if (lost) out.message = QStringLiteral("The marketplace did not place the order: server %1 has no order of yours.").arg(server);
  co_return out;
}

// Builds the request body from the form and hands it to the overload above, which does the sending
// and the checking; the json::object argument is what selects that overload.
QCoro::Task<ActionOutcome> HttpOrdersRepository::createOrder(create_order::Form form, ActionProgress progress) {
  json::object body = create_order::body(form.server, form.values, form.ports, form.orderType);
  ActionOutcome outcome = co_await createOrder(std::move(body), std::move(progress));
  co_return outcome;
}

// Here the check reads the other way round from createOrder: the order still being listed means
// the cancel failed, and its absence means success. That is why a failed read must be told apart
// from an empty list before the search.
QCoro::Task<ActionOutcome> HttpOrdersRepository::cancelOrder(std::int64_t orderId, ActionProgress progress) {
  const work_in_flight::Token inFlight;
  std::shared_ptr<MarketGateway> gateway = gateway_;
  ActionOutcome out;
  auto call = market_web_calls::cancelOrder(orderId);
  const std::optional<QString> status = co_await gateway->runUnlessLost(std::move(call));
  if (status) {
    // Any status but "ok" is a refusal, and no message is set for it.
    if (*status != QLatin1String("ok")) out.result = Result::Refused;
    co_return out;
  }
  tell(progress, QStringLiteral("The marketplace may have cancelled the order; checking…"));
  const OrdersNow now = co_await readOrders(*this);
  if (now.failure) co_return unknownOutcome(stillUnknown(QStringLiteral("the order was cancelled"), now.failure));
  out.checked = true;
  if (order_reconciliation::orderById(now.orders, orderId)) {
    out.result = Result::Refused;
    out.message = QStringLiteral("The marketplace did not cancel the order: order %1 still runs.").arg(orderId);
  } else {
    out.message = QStringLiteral("The marketplace cancelled order %1.").arg(orderId);
  }
  co_return out;
}

// Sends the reboot once. A lost answer ends as Unknown without reading the orders, so checked is
// not set here, unlike in the other actions.
QCoro::Task<ActionOutcome> HttpOrdersRepository::rebootOrder(std::int64_t orderId, ActionProgress progress) {
  const work_in_flight::Token inFlight;
  std::shared_ptr<MarketGateway> gateway = gateway_;
  ActionOutcome out;
  auto call = market_web_calls::resetContainer(orderId);
  const std::optional<QString> status = co_await gateway->runUnlessLost(std::move(call));
  if (status) {
    if (*status != QLatin1String("ok")) out.result = Result::Refused;
    co_return out;
  }
  // A reboot leaves the order as it was: the orders cannot tell whether it happened.
  tell(progress, QStringLiteral("The marketplace may have rebooted the order."));
  out.result = Result::Unknown;
  out.message = QStringLiteral("Whether order %1 was rebooted is not known: the answer was lost. Its container state in the "
                               "orders grid tells once it changes.")
                    .arg(orderId);
  co_return out;
}

QCoro::Task<ActionOutcome> HttpOrdersRepository::editOrder(EditOrder edit, ActionProgress progress) {
  const work_in_flight::Token inFlight;
  std::shared_ptr<MarketGateway> gateway = gateway_;
  ActionOutcome out;
  // edit is passed on without being moved, because its order id and price are needed again for the
  // check after a lost answer.
  auto call = market_v1_calls::editFlashbidOrder(edit);
  const std::optional<bool> updated = co_await gateway->runUnlessLost(std::move(call));
  if (updated) {
    if (!*updated) out.result = Result::Refused;
    co_return out;
  }
  tell(progress, QStringLiteral("The marketplace may have changed the order; checking…"));
  const OrdersNow now = co_await readOrders(*this);
  if (now.failure) co_return unknownOutcome(stillUnknown(QStringLiteral("the order was changed"), now.failure));
  out.checked = true;
  // An order that is no longer listed counts as not changed. The prices are compared with a
  // tolerance that grows with the price asked for but never falls below 1e-9: at 250 a difference
  // of 2.5e-7 still matches, at 0.5 only one of 1e-9.
  const auto order = order_reconciliation::orderById(now.orders, edit.orderId);
  // The price is the one thing of an edit the orders show.
  if (order && std::abs(order->price - edit.price) <= 1e-9 * std::max(1.0, std::abs(edit.price))) {
    out.message = QStringLiteral("The marketplace changed order %1.").arg(edit.orderId);
  } else {
    out.result = Result::Refused;
    out.message = QStringLiteral("The marketplace did not change order %1.").arg(edit.orderId);
  }
  co_return out;
}

// Sends all bids in one request and sorts their servers into rented and notRented. When the answer
// is lost, the same split is made from the orders; if those cannot be read either, both lists stay
// empty and unknown is set.
QCoro::Task<HttpOrdersRepository::BidsOutcome> HttpOrdersRepository::placeBids(QList<batch_orders::Bid> bids,
                                                                                ActionProgress progress) {
  const work_in_flight::Token inFlight;
  json::array orders;
  // The names are kept beside the request, in the order of the bids, because orders is moved into
  // the call and the split below needs them.
  QStringList servers;
  for (const batch_orders::Bid& bid : bids) {
    orders.push_back(batch_orders::order(bid.rigId, bid.pricePerGpu, bid.gpus, bid.oc, bid.worker));
    servers << bid.rigId;
  }
  std::shared_ptr<MarketGateway> gateway = gateway_;
  BidsOutcome out;
  auto call = market_v1_calls::createFlashbidOrders(std::move(orders));
  out.response = co_await gateway->runUnlessLost(std::move(call));
  if (out.response) {
    const CreateOrderResponse& response = *out.response;
    if (response.status != QLatin1String("ok")) {
      // A status other than "ok" covers the whole batch, so no server is looked at by itself.
      out.notRented = servers;
      co_return out;
    }
    // Servers whose bid was too low are bound like the others: their order stands.
    for (const QString& server : servers) {
      // Being in either failure list is enough. With servers A, B and C and only B in
      // failedToRentServers, rented becomes A, C and notRented becomes B.
      if (response.failedToOcServers.contains(server) || response.failedToRentServers.contains(server)) out.notRented << server;
      else out.rented << server;
    }
    co_return out;
  }
  tell(progress, QStringLiteral("The marketplace may have taken the bids; checking…"));
  const OrdersNow now = co_await readOrders(*this);
  // Set before the failure test, so it is true for an unknown outcome too, as in unknownOutcome.
  out.checked = true;
  if (now.failure) {
    out.unknown = true;
    out.message = stillUnknown(QStringLiteral("the bids were taken"), now.failure);
    co_return out;
  }
  // Servers with an order count as rented; the loop below puts the rest into notRented in the
  // order of the bids.
  out.rented = order_reconciliation::serversWithOrders(now.orders, servers);
  for (const QString& server : servers)
    if (!out.rented.contains(server)) out.notRented << server;
  co_return out;
}
