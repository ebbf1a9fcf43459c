#include "infrastructure/repositories/offers_repository.h"

#include "domain/entities/app_exception.h"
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
    OffersFetchResult result = offer_pages::marketPage(reply);
    co_return result;
  } catch (...) {
    error = std::current_exception();
  }
  throw AppException(QStringLiteral("Failed to fetch offers: ") + errorText(error), error);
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
  throw AppException(failure + errorText(error), error);
}

GridRow OffersRepository::offerRow(const Offer& offer) { return offer_pages::offerRow(offer); }
