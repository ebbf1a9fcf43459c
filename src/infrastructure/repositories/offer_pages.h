#pragma once
// The MARLO market's pages as the lending grids show them: a reply of the market's open offers
// or of the user's own offers read into rows, apart from the requests so each reply can be
// checked on its own.

#include "domain/entities/grid_row.h"
#include "domain/entities/offer.h"

#include <QString>
#include <boost/json/fwd.hpp>
#include <cstdint>
#include <optional>
#include <vector>

struct OffersFetchResult {
  std::vector<GridRow> items;  // in reply order
  std::int64_t count = 0;      // offers on all pages, as the service reports it
};

struct UserOffersFetchResult {
  std::vector<GridRow> items;  // in reply order
  std::int64_t count = 0;      // the user's offers on all pages, as the service reports it
};

namespace offer_pages {

// A page of the market: a whole "count" and a list "items" of offers. Throws std::runtime_error
// for a reply of another shape and "test" for an offer that cannot be read.
OffersFetchResult marketPage(const boost::json::value& reply);
// A page of the user's offers: "count" may be absent or null (0). Throws std::runtime_error
// naming the first key that is wrong.
UserOffersFetchResult userPage(const boost::json::value& reply);

GridRow offerRow(const Offer& offer);
GridRow userOfferRow(const UserOffer& offer);
// Local "yyyy-MM-dd HH:mm:ss.zzz" of milliseconds since the epoch; empty for nothing.
QString formatDateTime(const std::optional<std::int64_t>& msSinceEpoch);

}  // namespace offer_pages
