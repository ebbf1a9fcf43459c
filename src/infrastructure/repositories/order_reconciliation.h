#pragma once
// Telling from the renter's orders, read again, what an action whose answer was lost did: the
// orders reply lists the running orders only, so an order that is gone was cancelled.

#include "domain/entities/order.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace order_reconciliation {

// The running order on server `serverId`, if any.
std::optional<Order> orderOnServer(const std::vector<Order>& orders, const QString& serverId);
// The order `orderId`, if it is still running.
std::optional<Order> orderById(const std::vector<Order>& orders, std::int64_t orderId);
// Of `servers`, those that now have a running order.
QStringList serversWithOrders(const std::vector<Order>& orders, const QStringList& servers);
// A create-order refusal that says this account rents the server already: a repeat of an
// order that was placed.
bool saysAlreadyRented(const QString& refusal);

}  // namespace order_reconciliation
