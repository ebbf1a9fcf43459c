#pragma once
// MARLO, the marketplace's coin lending (marketWebBase + "/marlo-api/marlo/…"): the open offers a
// page at a time, the user's own offers, and leasing or stopping one. Every call is a POST without
// a body of its own; the sign-in token travels in the body.

#include "domain/entities/offer.h"
#include "infrastructure/market/remote_call.h"
#include "infrastructure/repositories/offer_pages.h"

#include <QString>
#include <cstdint>

namespace lending_calls {

Call<OffersFetchResult> offers(std::int64_t offset, int pageSize);
// The user's offers; `history` asks for the finished ones.
Call<UserOffersFetchResult> userOffers(bool history, std::int64_t offset, int pageSize);
// Lease an open offer, stop one of the user's: the offer as it is afterwards. Change state.
// Throw std::runtime_error for an id that cannot be one path segment.
Call<Offer> lease(const QString& offerId);
Call<Offer> cancel(const QString& offerId);

// `prefix` + `id` as a URL path: the id is one encoded segment, so no id can reach another path.
QString pathWithId(const QString& prefix, const QString& id);

}  // namespace lending_calls
