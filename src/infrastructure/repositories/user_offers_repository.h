#pragma once
// The signed-in user's own MARLO offers, a page at a time: current ones (on the market or
// rented) or, for the history, finished ones.

#include "domain/entities/grid_row.h"
#include "domain/entities/offer.h"
#include "infrastructure/repositories/offer_pages.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class MarketGateway;

class HttpUserOffersRepository {
 public:
  static constexpr int kPageSize = 5;

  explicit HttpUserOffersRepository(std::shared_ptr<MarketGateway> gateway);

  // `my` and `rented` ask for the same page; only the history is a request of its own.
  // Throws AppException("Failed to fetch user offers: " + cause).
  QCoro::Task<UserOffersFetchResult> fetchUserOfferRows(OfferMode mode, std::int64_t offset);

  static GridRow userOfferRow(const UserOffer& offer);
  // Local "yyyy-MM-dd HH:mm:ss.zzz" of milliseconds since the epoch; empty for nothing.
  static QString formatDateTime(const std::optional<std::int64_t>& msSinceEpoch);

 private:
  std::shared_ptr<MarketGateway> gateway_;
};
