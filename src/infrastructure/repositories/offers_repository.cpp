#include "infrastructure/repositories/offers_repository.h"

#include "domain/entities/app_exception.h"
#include "foundation/json_fields.h"
#include "infrastructure/core/endpoints.h"
#include "infrastructure/core/http_client.h"
#include "infrastructure/services/error_text.h"

#include <QUrl>
#include <boost/json.hpp>
#include <stdexcept>

namespace {

namespace json = boost::json;

const QString kOffersPath = QStringLiteral("/marlo-api/marlo/offers");
const QString kLeasePath = QStringLiteral("/marlo-api/marlo/user/offers/lease/");
const QString kCancelPath = QStringLiteral("/marlo-api/marlo/user/offers/cancel/");

GridValue optionalInteger(const std::optional<std::int64_t>& value) { return value ? GridValue(*value) : GridValue(); }

}  // namespace

OffersRepository::OffersRepository(std::shared_ptr<HttpClient> client) : client_(std::move(client)) {}

QCoro::Task<json::value> OffersRepository::post(std::shared_ptr<HttpClient> client, QString path, HttpQuery query) {
  HttpRequest request;
  request.method = "POST";
  request.url = Endpoints::current().marketWebBase + path;
  request.query = std::move(query);
  const HttpResponse reply = co_await client->send(std::move(request));
  co_return reply.json();
}

QString OffersRepository::pathWithId(const QString& prefix, const QString& id) {
  // "." and ".." stay dots when encoded, and a server resolves them as steps up the path.
  if (id.isEmpty() || id == QStringLiteral(".") || id == QStringLiteral(".."))
    throw std::runtime_error("the offer id \"" + id.toStdString() + "\" cannot be sent");
  return prefix + QString::fromLatin1(QUrl::toPercentEncoding(id));
}

QCoro::Task<OffersFetchResult> OffersRepository::fetchOfferRows(std::int64_t offset) {
  std::shared_ptr<HttpClient> client = client_;
  std::exception_ptr error;
  try {
    const HttpQuery query = {{QStringLiteral("limit"), QString::number(kPageSize)},
                             {QStringLiteral("offset"), QString::number(offset)}};
    const json::value reply = co_await post(client, kOffersPath, query);
    const json::object& page = json_fields::objectOf(reply);
    OffersFetchResult result;
    result.count = json_fields::integerAt(page, "count");
    for (const json::value& item : json_fields::arrayAt(page, "items")) result.items.push_back(offerRow(Offer::fromJson(item)));
    co_return result;
  } catch (...) {
    error = std::current_exception();
  }
  throw AppException(QStringLiteral("Failed to fetch offers: ") + errorText(error));
}

QCoro::Task<Offer> OffersRepository::leaseOffer(QString id) {
  return offerAction(kLeasePath, QStringLiteral("Failed to lease offer: "), std::move(id));
}

QCoro::Task<Offer> OffersRepository::cancelOffer(QString id) {
  return offerAction(kCancelPath, QStringLiteral("Failed to cancel offer: "), std::move(id));
}

QCoro::Task<Offer> OffersRepository::offerAction(QString prefix, QString failure, QString id) {
  std::shared_ptr<HttpClient> client = client_;
  std::exception_ptr error;
  try {
    const json::value reply = co_await post(client, pathWithId(prefix, id), {});
    co_return Offer::fromJson(reply);
  } catch (...) {
    error = std::current_exception();
  }
  throw AppException(failure + errorText(error));
}

GridRow OffersRepository::offerRow(const Offer& offer) {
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
