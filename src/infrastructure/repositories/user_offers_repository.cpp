#include "infrastructure/repositories/user_offers_repository.h"

#include "domain/entities/app_exception.h"
#include "infrastructure/core/http_types.h"
#include "infrastructure/repositories/offers_repository.h"
#include "infrastructure/services/error_text.h"

#include <boost/json.hpp>
#include <stdexcept>

namespace {

namespace json = boost::json;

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
    UserOffersFetchResult result = offer_pages::userPage(reply);
    co_return result;
  } catch (...) {
    error = std::current_exception();
  }
  throw AppException(QStringLiteral("Failed to fetch user offers: ") + errorText(error));
}

QString HttpUserOffersRepository::formatDateTime(const std::optional<std::int64_t>& msSinceEpoch) {
  return offer_pages::formatDateTime(msSinceEpoch);
}

GridRow HttpUserOffersRepository::userOfferRow(const UserOffer& offer) { return offer_pages::userOfferRow(offer); }
