#pragma once
// What renting a server sends: the create-order body built from the order dialog's form, the
// server row it was opened for and its forwarded ports, and the spot price rules of that row.

#include "domain/entities/grid_row.h"
#include "domain/entities/port_entry.h"

#include <QString>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <optional>

namespace create_order {

inline const QString kBitcoin = QStringLiteral("bitcoin");
inline const QString kOrmix = QStringLiteral("ORMIX-Blockchain");
inline const QString kCustomImage = QStringLiteral("ormixlabs/custom");

// The body of "/webapi/create_order", keys in the order the marketplace documents. `orderType`
// is the type last chosen (none until one is), which decides where passwords go.
boost::json::object body(const GridRow& server, const boost::json::object& values, const PortList& ports,
                         const std::optional<QString>& orderType);

// The row's minimum spot price in a currency: "spot_btc" or "spot_ormix", 0 when absent.
double minSpotPrice(const GridRow& server, const QString& currency);
// What is wrong with a typed spot price against a minimum, or nothing.
QString spotPriceMessage(const QString& text, double minimum);
// The marketplace's answer to a create-order request: its "error" text, which the dialog shows
// when the order is refused, and its "status" (empty when it sends none or no text).
struct Reply {
  QString status;
  QString error;
};
// Throws std::runtime_error("the reply has no error text") unless the reply is an object with a
// text "error".
Reply readReply(const boost::json::value& answer);

// "bitcoin" when the row allows it, else "ORMIX-Blockchain" when it allows that, else none.
std::optional<QString> defaultCurrency(const GridRow& server);

}  // namespace create_order
