/*
 * Looks through a freshly read list of orders to settle what a lost or ambiguous answer meant. The
 * functions are pure lookups over that list, and the first match wins.
 */
#include "infrastructure/repositories/order_reconciliation.h"

#include <QRegularExpression>

namespace order_reconciliation {

std::optional<Order> orderOnServer(const std::vector<Order>& orders, const QString& serverId) {
  // The number is turned into text, not the text into a number, so an empty or non-numeric server
  // id simply matches nothing.
  for (const Order& order : orders)
    if (QString::number(order.si) == serverId) return order;
  return std::nullopt;
}

std::optional<Order> orderById(const std::vector<Order>& orders, std::int64_t orderId) {
  for (const Order& order : orders)
    if (order.id == orderId) return order;
  return std::nullopt;
}

QStringList serversWithOrders(const std::vector<Order>& orders, const QStringList& servers) {
  QStringList out;
  // Walks the servers, not the orders, so the result keeps the caller's order and any repeats.
  for (const QString& server : servers)
    if (orderOnServer(orders, server)) out << server;
  return out;
}

bool saysAlreadyRented(const QString& refusal) {
  // Anchored at the start, hence the trimming below: leading blanks would otherwise hide the
  // match.
  static const QRegularExpression already(QStringLiteral("^You already rent server "), QRegularExpression::CaseInsensitiveOption);
  return already.match(refusal.trimmed()).hasMatch();
}

}  // namespace order_reconciliation
