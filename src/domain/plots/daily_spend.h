#pragma once
// What the renter's orders cost per day over the last days, in USD. An order's spend so far is
// spread evenly over the time it has run: from its creation to the end of its rental length,
// or to now while it is still running, so an order that runs over midnight counts on both days.

#include "domain/entities/market_values.h"
#include "domain/entities/order.h"

#include <QDate>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <cstdint>
#include <vector>

namespace daily_spend {

inline constexpr int kDays = 30;

struct Day {
  QDate date;
  double usd = 0;
  bool operator==(const Day& other) const = default;
};

struct Result {
  std::vector<Day> days;          // oldest first, the last one today
  QStringList unpricedCurrencies;  // currencies of orders left out for want of a USD price
};

// USD for one unit of each currency, by the currency names the orders feed uses.
using UsdRates = QHash<QString, double>;
// The two coins the marketplace prices in USD.
UsdRates ratesOf(const Prices& prices);

// The `days` days up to and including today in `zone`, at `nowSec`.
Result perDay(const std::vector<Order>& orders, const UsdRates& rates, std::int64_t nowSec, const QTimeZone& zone,
              int days = kDays);

}  // namespace daily_spend
