#include "infrastructure/repositories/user_offers_repository.h"

#include "domain/entities/app_exception.h"
#include "foundation/json_fields.h"
#include "foundation/text_forms.h"
#include "infrastructure/core/http_types.h"
#include "infrastructure/repositories/offers_repository.h"
#include "infrastructure/services/error_text.h"

#include <boost/json.hpp>
#include <stdexcept>

namespace {

namespace json = boost::json;

GridValue optionalNumber(const std::optional<double>& value) { return value ? GridValue(*value) : GridValue(); }

}  // namespace

HttpUserOffersRepository::HttpUserOffersRepository(std::shared_ptr<HttpClient> client) : client_(std::move(client)) {}

QCoro::Task<UserOffersFetchResult> HttpUserOffersRepository::fetchUserOfferRows(OfferMode mode, std::int64_t offset) {
  std::shared_ptr<HttpClient> client = client_;
  std::exception_ptr error;
  try {
    HttpQuery query = {{QStringLiteral("limit"), QString::number(kPageSize)},
                       {QStringLiteral("offset"), QString::number(offset)}};
    if (mode == OfferMode::History) query.append({QStringLiteral("offers_type"), QStringLiteral("history")});
    const json::value reply = co_await OffersRepository::post(client, QStringLiteral("/marlo-api/marlo/user/offers"), query);
    const json::object& page = json_fields::objectOf(reply);
    UserOffersFetchResult result;
    result.count = json_fields::optionalIntegerAt(page, "count").value_or(0);
    for (const json::value& item : json_fields::arrayAt(page, "items")) result.items.push_back(userOfferRow(UserOffer::fromJson(item)));
    co_return result;
  } catch (...) {
    error = std::current_exception();
  }
  throw AppException(QStringLiteral("Failed to fetch user offers: ") + errorText(error));
}

QString HttpUserOffersRepository::formatDateTime(const std::optional<std::int64_t>& msSinceEpoch) {
  return msSinceEpoch ? text_forms::localDateTime(*msSinceEpoch) : QString();
}

GridRow HttpUserOffersRepository::userOfferRow(const UserOffer& offer) {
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
