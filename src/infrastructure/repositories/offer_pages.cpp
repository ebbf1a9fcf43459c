#include "infrastructure/repositories/offer_pages.h"

#include "foundation/json_fields.h"
#include "foundation/text_forms.h"

#include <boost/json.hpp>

namespace offer_pages {

namespace {

namespace json = boost::json;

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
  result.count = json_fields::optionalIntegerAt(page, "count").value_or(0);
  for (const json::value& item : json_fields::arrayAt(page, "items")) result.items.push_back(userOfferRow(UserOffer::fromJson(item)));
  return result;
}

GridRow offerRow(const Offer& offer) {
  GridRow row;
  row.reserve(9);
  row.append(QStringLiteral("offer_number"), offer.offerNumber);
  row.append(QStringLiteral("id"), offer.id);
  row.append(QStringLiteral("type"), offer.type);
  row.append(QStringLiteral("amount"), offer.amount);
  row.append(QStringLiteral("status"), offer.status);
  row.append(QStringLiteral("rent_time"), offer.rentTime);
  row.append(QStringLiteral("annual_rate"), offer.annualRate);
  row.append(QStringLiteral("total_earnings"), offer.totalEarnings);
  row.append(QStringLiteral("creation_time"), optionalInteger(offer.creationTime));
  return row;
}

QString formatDateTime(const std::optional<std::int64_t>& msSinceEpoch) {
  return msSinceEpoch ? text_forms::localDateTime(*msSinceEpoch) : QString();
}

GridRow userOfferRow(const UserOffer& offer) {
  GridRow row;
  row.reserve(20);
  row.append(QStringLiteral("offer_number"), offer.offerNumber);
  row.append(QStringLiteral("id"), offer.id);
  row.append(QStringLiteral("type"), offer.type);
  row.append(QStringLiteral("amount"), offer.amount);
  row.append(QStringLiteral("status"), offer.status);
  row.append(QStringLiteral("annual_rate"), offer.annualRate);
  row.append(QStringLiteral("total_earnings"), offer.totalEarnings);
  row.append(QStringLiteral("owner_user_id"), offer.ownerUserId);
  row.append(QStringLiteral("rent_user_id"), offer.rentUserId ? GridValue(*offer.rentUserId) : GridValue("N/A"));
  row.append(QStringLiteral("minute_earnings"), optionalNumber(offer.minuteEarnings));
  row.append(QStringLiteral("hour_earnings"), optionalNumber(offer.hourEarnings));
  row.append(QStringLiteral("day_earnings"), optionalNumber(offer.dayEarnings));
  row.append(QStringLiteral("current_earnings"), offer.currentEarnings);
  row.append(QStringLiteral("cancellation_fee"), offer.cancellationFee);
  row.append(QStringLiteral("processed_cancel"), offer.processedCancel);
  row.append(QStringLiteral("creation_time"), formatDateTime(offer.creationTime));
  row.append(QStringLiteral("rent_start_time"), formatDateTime(offer.rentStartTime));
  // Hours unbounded, at least two digits: always eight characters or more.
  row.append(QStringLiteral("rent_time"), text_forms::durationHms(offer.rentTime));
  row.append(QStringLiteral("expected_finish_time"), formatDateTime(offer.expectedFinishTime));
  row.append(QStringLiteral("cancellation_time"), formatDateTime(offer.cancellationTime));
  return row;
}

}  // namespace offer_pages
