#include "domain/plots/daily_spend.h"


#include <QDateTime>
#include <algorithm>
#include <cmath>

namespace daily_spend {

namespace {

std::int64_t startOfDay(const QDate& date, const QTimeZone& zone) {
  // Where a zone skips midnight the day starts at the first instant it has.
  return date.startOfDay(zone).toSecsSinceEpoch();
}

}  // namespace

UsdRates ratesOf(const Prices& prices) {
  return {{currencies::kBitcoin, prices.btcUsd}, {currencies::kOrmix, prices.ormixUsd}};
}

Result perDay(const std::vector<Order>& orders, const UsdRates& rates, std::int64_t nowSec, const QTimeZone& zone,
              int days) {
  Result result;
  if (days <= 0) return result;
  const QDate today = QDateTime::fromSecsSinceEpoch(nowSec, zone).date();
  const QDate first = today.addDays(-(days - 1));
  std::vector<std::int64_t> bounds;  // bounds[i] starts day i; the last is the end of today
  bounds.reserve(static_cast<std::size_t>(days) + 1);
  for (int i = 0; i <= days; ++i) bounds.push_back(startOfDay(first.addDays(i), zone));
  result.days.reserve(static_cast<std::size_t>(days));
  for (int i = 0; i < days; ++i) result.days.push_back({first.addDays(i), 0.0});

  for (const Order& order : orders) {
    const auto rate = rates.constFind(order.currency);
    if (rate == rates.constEnd() || !std::isfinite(*rate)) {
      if (!result.unpricedCurrencies.contains(order.currency)) result.unpricedCurrencies << order.currency;
      continue;
    }
    const double usd = order.spend * *rate;
    if (!std::isfinite(usd) || usd == 0 || order.ct > nowSec) continue;
    // Runs until the end of its length, or until now; written so a huge length cannot overflow.
    const std::int64_t mrl = std::max<std::int64_t>(order.mrl, 0);
    const std::int64_t end = mrl >= nowSec - order.ct ? nowSec : order.ct + mrl;
    if (end <= order.ct) {
      // Nothing to spread over: all of it on the day it was created.
      for (int i = 0; i < days; ++i)
        if (order.ct >= bounds[i] && order.ct < bounds[i + 1]) result.days[i].usd += usd;
      continue;
    }
    const double perSecond = usd / static_cast<double>(end - order.ct);
    for (int i = 0; i < days; ++i) {
      const std::int64_t from = std::max(order.ct, bounds[i]);
      const std::int64_t to = std::min(end, bounds[i + 1]);
      if (to > from) result.days[i].usd += perSecond * static_cast<double>(to - from);
    }
  }
  return result;
}

}  // namespace daily_spend
