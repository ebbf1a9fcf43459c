#pragma once
// Renting one server from the command line with the order dialog's own request: the server's
// price is read fresh right before the order is placed, and an order above the cap is never sent.

#include "cli/cli_arguments.h"

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace cli {

// What renting would cost, in the order's currency and in USD, a day.
struct RentPrice {
  std::optional<double> price;  // none for an on-demand order in bitcoin: the feed has no such price
  std::optional<double> usd;
};

// The price of renting `server` as asked, with coin prices `ormixUsd` and `btcUsd`. Throws a
// usage error for a spot price that is not a number and a refusal for one below the server's
// minimum.
RentPrice rentPrice(const GridRow& server, const RentOptions& options, double ormixUsd, double btcUsd);

// Throws a refusal when the price is above the cap, or unknown while a cap is set.
void checkCap(const RentPrice& price, const RentOptions& options);

// Places the order; gives the line to print. Throws CliFailure or what the transport throws.
QCoro::Task<QString> rent(RentOptions options);

}  // namespace cli
