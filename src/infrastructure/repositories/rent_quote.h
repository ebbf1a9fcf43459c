#pragma once
// What renting a server costs a day, as the order dialog and the command line tell it before an
// order goes out: in the order's currency and in USD, in all and per GPU, beside the wallet's
// balance. On demand it is the price the servers feed lists; spot it is the renter's own bid.

#include "domain/entities/grid_row.h"
#include "domain/entities/market_values.h"

#include <QString>
#include <optional>

namespace rent_quote {

struct Quote {
  QString currency;
  bool spot = false;
  std::optional<double> price;    // a day, in the currency: none when not known above 0
  double rate = 0;                // USD per coin, as read
  std::optional<double> usd;      // a day: price × rate, when both are known, finite and above 0
  int gpus = 1;
  std::optional<double> balance;  // the wallet's, in the currency
};

// `spotText` is the bid as typed (spot orders only).
Quote quote(const GridRow& server, const QString& currency, bool spot, const QString& spotText, const Prices& prices);
// The wallet's balance in `currency`.
std::optional<double> balanceIn(const Balances& balances, const QString& currency);

// "12.5 ORMIX-Blockchain a day (6.25 USD); per GPU 3.125 ORMIX-Blockchain (1.56 USD)", or why the
// price is not known; then the balance when known: "Balance: 100 ORMIX-Blockchain".
QString text(const Quote& quote);

}  // namespace rent_quote
