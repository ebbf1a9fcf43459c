/*
 * Turns JSON entries of the market into offers. Both kinds share one reader for the common fields
 * and differ in how they fail: a market offer replaces whatever went wrong with one fixed message,
 * while a user's offer lets the original error through. Either way the caller gets a complete
 * offer or an exception.
 */
#include "domain/entities/offer.h"

#include "foundation/json_fields.h"

#include <QLoggingCategory>
#include <boost/json.hpp>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcOffers, "brimvale.offers")

namespace {

namespace json = boost::json;
using namespace json_fields;

// The result refers into the entry, so it must not outlive it.
const json::object& entryObject(const json::value& entry) {
  if (!entry.is_object()) throw std::runtime_error("an offer is not an object");
  return entry.get_object();
}

// Fills the fields in place, so an error midway leaves the offer half read; both callers then drop
// their local copy. Taking a base reference lets it fill a UserOffer too.
void readOffer(const json::object& entry, Offer& offer) {
  offer.offerNumber = integerAt(entry, "offer_number");
  offer.id = textAt(entry, "id");
  offer.type = textAt(entry, "type");
  offer.amount = integerAt(entry, "amount");
  offer.status = textAt(entry, "status");
  offer.rentTime = integerAt(entry, "rent_time");
  offer.annualRate = numberAt(entry, "annual_rate");
  offer.totalEarnings = numberAt(entry, "total_earnings");
  offer.creationTime = optionalIntegerAt(entry, "creation_time");
}

}  // namespace

Offer Offer::fromJson(const json::value& entry) {
  Offer offer;
  // The object check is inside the try as well, so an entry that is a list or a number ends in the
  // same message.
  try {
    readOffer(entryObject(entry), offer);
  } catch (const std::exception& e) {
    // The market's readers have always said only "test"; the cause is kept for whoever looks.
    qCDebug(lcOffers) << "unreadable offer:" << e.what();
    throw std::runtime_error("test");
  }
  return offer;
}

UserOffer UserOffer::fromJson(const json::value& value) {
  const json::object& entry = entryObject(value);
  UserOffer offer;
  // The common fields are read first, so when several keys are bad, an error in one of these is
  // the one reported.
  readOffer(entry, offer);
  offer.ownerUserId = integerAt(entry, "owner_user_id");
  offer.rentUserId = optionalIntegerAt(entry, "rent_user_id");
  offer.minuteEarnings = optionalNumberAt(entry, "minute_earnings");
  offer.hourEarnings = optionalNumberAt(entry, "hour_earnings");
  offer.dayEarnings = optionalNumberAt(entry, "day_earnings");
  offer.currentEarnings = numberAt(entry, "current_earnings");
  offer.rentStartTime = optionalIntegerAt(entry, "rent_start_time");
  offer.cancellationFee = numberAt(entry, "cancellation_fee");
  offer.processedCancel = booleanAt(entry, "processed_cancel");
  offer.expectedFinishTime = optionalIntegerAt(entry, "expected_finish_time");
  offer.cancellationTime = optionalIntegerAt(entry, "cancellation_time");
  return offer;
}
