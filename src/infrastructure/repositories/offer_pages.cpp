/*
 * Turns replies about lending offers into grid rows. Each entry of "items" is read into an offer
 * entity and then laid out under the keys of offer_fields, while "count" is passed on beside the
 * rows. Nothing is kept between calls, and an exception from the readers passes through, so one
 * unreadable offer fails the whole page. Market rows carry times as the offer holds them, whereas
 * rows of the user's own offers carry them as finished text.
 */
#include "infrastructure/repositories/offer_pages.h"

#include "domain/fields/offer_fields.h"
#include "foundation/json_fields.h"
#include "foundation/text_forms.h"

#include <boost/json.hpp>

namespace offer_pages {

namespace {

namespace json = boost::json;
using namespace offer_fields;

// An absent value becomes an empty GridValue instead of 0, so a missing figure can't be taken for
// a real zero.
GridValue optionalInteger(const std::optional<std::int64_t>& value) { return value ? GridValue(*value) : GridValue(); }
GridValue optionalNumber(const std::optional<double>& value) { return value ? GridValue(*value) : GridValue(); }

}  // namespace

OffersFetchResult marketPage(const json::value& reply) {
  const json::object& page = json_fields::objectOf(reply);
  OffersFetchResult result;
  result.count = json_fields::integerAt(page, "count");
  for (const json::value& item : json_fields::arrayAt(page, "items")) result.items.push_back(offerRow(Offer::fromJson(item)));
  return result;
}

UserOffersFetchResult userPage(const json::value& reply) {
  const json::object& page = json_fields::objectOf(reply);
  UserOffersFetchResult result;
  // A missing count reads as 0, and a caller that pages until its offset reaches the count then
  // stops after this page.
  result.count = json_fields::optionalIntegerAt(page, "count").value_or(0);
  for (const json::value& item : json_fields::arrayAt(page, "items")) result.items.push_back(userOfferRow(UserOffer::fromJson(item)));
  return result;
}

GridRow offerRow(const Offer& offer) {
  GridRow row;
  row.reserve(9);
  row.append(kOfferNumber, offer.offerNumber);
  row.append(kId, offer.id);
  row.append(kType, offer.type);
  row.append(kAmount, offer.amount);
  row.append(kStatus, offer.status);
  row.append(kRentTime, offer.rentTime);
  row.append(kAnnualRate, offer.annualRate);
  row.append(kTotalEarnings, offer.totalEarnings);
  // Stays a number of milliseconds here; userOfferRow puts text under the same key, so code that
  // reads kCreationTime must know which kind of row it holds.
  row.append(kCreationTime, optionalInteger(offer.creationTime));
  return row;
}

QString formatDateTime(const std::optional<std::int64_t>& msSinceEpoch) {
  return msSinceEpoch ? text_forms::localDateTime(*msSinceEpoch) : QString();
}

GridRow userOfferRow(const UserOffer& offer) {
  GridRow row;
  row.reserve(20);
  row.append(kOfferNumber, offer.offerNumber);
  row.append(kId, offer.id);
  row.append(kType, offer.type);
  row.append(kAmount, offer.amount);
  row.append(kStatus, offer.status);
  row.append(kAnnualRate, offer.annualRate);
  row.append(kTotalEarnings, offer.totalEarnings);
  row.append(kOwnerUserId, offer.ownerUserId);
  // An offer without a renter shows "N/A", unlike the earnings below, which are left empty when
  // absent.
  row.append(kRentUserId, offer.rentUserId ? GridValue(*offer.rentUserId) : GridValue("N/A"));
  row.append(kMinuteEarnings, optionalNumber(offer.minuteEarnings));
  row.append(kHourEarnings, optionalNumber(offer.hourEarnings));
  row.append(kDayEarnings, optionalNumber(offer.dayEarnings));
  row.append(kCurrentEarnings, offer.currentEarnings);
  row.append(kCancellationFee, offer.cancellationFee);
  row.append(kProcessedCancel, offer.processedCancel);
  row.append(kCreationTime, formatDateTime(offer.creationTime));
  row.append(kRentStartTime, formatDateTime(offer.rentStartTime));
  // Hours unbounded, at least two digits: always eight characters or more.
  row.append(kRentTime, text_forms::durationHms(offer.rentTime));
  row.append(kExpectedFinishTime, formatDateTime(offer.expectedFinishTime));
  row.append(kCancellationTime, formatDateTime(offer.cancellationTime));
  return row;
}

}  // namespace offer_pages
