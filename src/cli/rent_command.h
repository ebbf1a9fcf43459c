#pragma once
// Renting one server from the command line with the order dialog's own request: the server's
// price is read fresh right before the order is placed, and with a cap an order whose price is
// unknown or above it is never sent. An order whose answer was lost is looked for in the orders.

#include "cli/cli_arguments.h"
#include "infrastructure/repositories/rent_quote.h"

#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace cli {

// What renting would cost a day: in the order's currency, the coin's USD rate, and in USD.
using RentPrice = rent_quote::Quote;

// The price of renting `server` as asked, with coin prices `ormixUsd` and `btcUsd`. Throws a
// usage error for a spot price that is not a number and a refusal for one below the server's
// minimum.
RentPrice rentPrice(const GridRow& server, const RentOptions& options, double ormixUsd, double btcUsd);

// With a cap set, throws a refusal unless the price and the coin's rate are known, finite and
// above 0, and the price in USD is at most the cap.
void checkCap(const RentPrice& price, const RentOptions& options);

// Prints one line of what renting does before its last (the server picked, a dry run's request).
using RentReport = std::function<void(const QString&)>;

// Places the order (or with a dry run tells what it would send); gives the last line to print.
// Throws CliFailure (kRefused for a refusal, kUnknown when the answer was lost and the orders
// could not tell) or what the transport throws.
QCoro::Task<QString> rent(RentOptions options, RentReport report);

}  // namespace cli
