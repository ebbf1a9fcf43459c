// MARLO coin lending: the open offers, a user's own offers and history, leasing and cancelling.
#include "http_error.h"
#include "market_state.h"
#include "market_world.h"

#include <boost/json.hpp>
#include <algorithm>

namespace sim {

namespace json = boost::json;
using market_detail::optionalInt;
using market_detail::round8;

namespace {

// A year of 365 days, 31536000 seconds; the per-minute, per-hour and per-day divisors below rest
// on the same year.
constexpr double kSecondsPerYear = 365.0 * 86400.0;

// A renter's cancellation counts as history only once settle() has marked it processed, so until
// then it stays among the current offers.
bool isHistoryStatus(const Offer& o) {
  return o.status == "finished" || o.status == "cancelled_by_owner" ||
         (o.status == "cancelled_by_renter" && o.processedCancel);
}

}  // namespace

json::object MarketState::offerObject(const Offer& offer, std::int64_t nowMsValue) const {
  // What the offer would earn in a full year: 1000 coins at 10 percent give 100, and a rental of
  // 30 days then earns about 8.219 in total.
  const double yearly = static_cast<double>(offer.amount) * offer.annualRate / 100.0;
  // Both values must be present before they are dereferenced below; leaseOffer() sets them
  // together.
  const bool renting = offer.rentUserId && offer.rentStartTime;
  json::object o;
  o["offer_number"] = offer.offerNumber;
  o["id"] = offer.id;
  o["type"] = offer.type;
  o["amount"] = offer.amount;
  o["status"] = offer.status;
  o["rent_time"] = offer.rentTime;
  o["annual_rate"] = offer.annualRate;
  o["total_earnings"] = round8(yearly * static_cast<double>(offer.rentTime) / kSecondsPerYear);
  o["creation_time"] = offer.creationTime;
  o["owner_user_id"] = offer.ownerUserId;
  o["rent_user_id"] = optionalInt(offer.rentUserId);
  // The running rates and the cancellation fee apply only while the rental is going on. A finished
  // or cancelled rental still reports what it earned.
  const bool earning = renting && offer.status == "rented";
  o["minute_earnings"] = earning ? json::value(round8(yearly / 525600.0)) : json::value(nullptr);
  o["hour_earnings"] = earning ? json::value(round8(yearly / 8760.0)) : json::value(nullptr);
  o["day_earnings"] = earning ? json::value(round8(yearly / 365.0)) : json::value(nullptr);
  double current = 0;
  std::optional<std::int64_t> finish;
  if (renting) {
    // rentTime is in seconds and the start time in milliseconds, hence the factor 1000.
    finish = *offer.rentStartTime + offer.rentTime * 1000;
    // Earnings stop growing at the earliest of now, the planned finish and the cancellation.
    std::int64_t until = std::min(nowMsValue, *finish);
    if (offer.cancellationTime) until = std::min(until, *offer.cancellationTime);
    // Milliseconds are turned into a share of the year: at 100 a year, 73 days give 20. The lower
    // bound of 0 keeps the result from going negative if the clock reads earlier than the start.
    current = yearly * static_cast<double>(std::max<std::int64_t>(0, until - *offer.rentStartTime)) / 1000.0 / kSecondsPerYear;
  }
  o["current_earnings"] = round8(current);
  o["rent_start_time"] = optionalInt(offer.rentStartTime);
  // A tenth of the earnings of the full term, however much of it has passed.
  o["cancellation_fee"] = earning ? round8(yearly * static_cast<double>(offer.rentTime) / kSecondsPerYear * 0.1) : 0.0;
  o["processed_cancel"] = offer.processedCancel;
  o["expected_finish_time"] = optionalInt(finish);
  o["cancellation_time"] = optionalInt(offer.cancellationTime);
  return o;
}

json::object MarketState::marketOffers(std::int64_t limit, std::int64_t offset) {
  std::lock_guard lock(mutex_);
  // One reading of the clock serves both settle() and the objects below, so a page shows its
  // offers as of the same moment.
  const std::int64_t now = nowMs();
  settle(now / 1000);
  std::vector<const Offer*> open;
  for (const Offer& o : world_->offers)
    if (o.status == "on_marketplace") open.push_back(&o);
  std::sort(open.begin(), open.end(), [](const Offer* a, const Offer* b) { return a->offerNumber > b->offerNumber; });
  json::array items;
  // An offset past the end gives an empty page, while count still reports the full number. The
  // offset must not be negative, because it becomes an index.
  for (std::int64_t i = offset; i < static_cast<std::int64_t>(open.size()) && i < offset + limit; ++i)
    items.emplace_back(offerObject(*open[static_cast<std::size_t>(i)], now));
  return json::object{{"count", static_cast<std::int64_t>(open.size())}, {"items", std::move(items)}};
}

json::object MarketState::userOffers(std::int64_t userId, std::int64_t limit, std::int64_t offset, bool history) {
  std::lock_guard lock(mutex_);
  const std::int64_t now = nowMs();
  settle(now / 1000);
  std::vector<const Offer*> mine;
  for (const Offer& o : world_->offers) {
    // A user sees both the offers they own and those they rent, so one rented offer appears in the
    // lists of two users.
    const bool involved = o.ownerUserId == userId || (o.rentUserId && *o.rentUserId == userId);
    if (involved && isHistoryStatus(o) == history) mine.push_back(&o);
  }
  std::sort(mine.begin(), mine.end(), [](const Offer* a, const Offer* b) { return a->creationTime > b->creationTime; });
  json::array items;
  for (std::int64_t i = offset; i < static_cast<std::int64_t>(mine.size()) && i < offset + limit; ++i)
    items.emplace_back(offerObject(*mine[static_cast<std::size_t>(i)], now));
  return json::object{{"count", static_cast<std::int64_t>(mine.size())}, {"items", std::move(items)}};
}

// The status check and the change happen under one lock, so of two users leasing the same offer at
// once, the second gets the 409.
json::object MarketState::leaseOffer(std::int64_t userId, const std::string& offerId) {
  std::lock_guard lock(mutex_);
  const std::int64_t now = nowMs();
  settle(now / 1000);
  for (Offer& o : world_->offers) {
    if (o.id != offerId) continue;
    if (o.status != "on_marketplace") throw HttpError(409, "Offer " + offerId + " is not on the marketplace any more.");
    if (o.ownerUserId == userId) throw HttpError(409, "Offer " + offerId + " is your own offer.");
    o.status = "rented";
    o.rentUserId = userId;
    // Earnings and the finish time are counted from here, in the marketplace's own clock, so
    // advancing that clock moves a rental forward.
    o.rentStartTime = now;
    changed();
    return offerObject(o, now);
  }
  throw HttpError(404, "Offer " + offerId + " does not exist.");
}

json::object MarketState::cancelOffer(std::int64_t userId, const std::string& offerId) {
  std::lock_guard lock(mutex_);
  const std::int64_t now = nowMs();
  settle(now / 1000);
  for (Offer& o : world_->offers) {
    if (o.id != offerId) continue;
    const bool renter = o.rentUserId && *o.rentUserId == userId;
    if (o.status == "on_marketplace" && o.ownerUserId == userId) {
      o.status = "cancelled_by_owner";
      o.cancellationTime = now;
      // Nobody was renting, so there is nothing to wait for and the offer goes straight to the
      // history.
      o.processedCancel = true;
    } else if (o.status == "rented" && renter) {
      o.status = "cancelled_by_renter";
      o.cancellationTime = now;
      // Left open on purpose: settle() sets it once a minute has passed since cancellationTime.
      o.processedCancel = false;
    } else if (o.status == "rented" && o.ownerUserId == userId) {
      throw HttpError(409, "Offer " + offerId + " is rented by another user; only the renter can stop it early.");
    } else if (o.ownerUserId == userId || renter) {
      throw HttpError(409, "Offer " + offerId + " cannot be stopped now (" + o.status + ").");
    } else {
      // Someone with no part in the offer gets a 404, even when the offer is open on the
      // marketplace.
      throw HttpError(404, "Offer " + offerId + " is not one of your offers.");
    }
    changed();
    return offerObject(o, now);
  }
  throw HttpError(404, "Offer " + offerId + " does not exist.");
}

}  // namespace sim
