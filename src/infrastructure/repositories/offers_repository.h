#pragma once
// The MARLO coin-lending market: its open offers a page at a time, and leasing or stopping one.
// Every call goes to the marketplace web API through the shared client, which adds the
// signed-in user's token to the body.

#include "domain/entities/grid_row.h"
#include "domain/entities/offer.h"
#include "infrastructure/repositories/offer_pages.h"
#include "infrastructure/core/http_types.h"

#include <QString>
#include <boost/json/fwd.hpp>
#include <cstdint>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

class HttpClient;

class OffersRepository {
 public:
  static constexpr int kPageSize = 100;

  explicit OffersRepository(std::shared_ptr<HttpClient> client);

  // Each throws AppException with its prefix ("Failed to fetch offers: ", "Failed to lease
  // offer: ", "Failed to cancel offer: ") and the cause's text form.
  QCoro::Task<OffersFetchResult> fetchOfferRows(std::int64_t offset);
  QCoro::Task<Offer> leaseOffer(QString id);
  QCoro::Task<Offer> cancelOffer(QString id);

  static GridRow offerRow(const Offer& offer);

  // The POST every lending call makes, with no body of its own; the decoded reply.
  static QCoro::Task<boost::json::value> post(std::shared_ptr<HttpClient> client, QString path, HttpQuery query);
  // `prefix` + `id` as a URL path: the id is one encoded segment, so no id can reach another path.
  static QString pathWithId(const QString& prefix, const QString& id);

 private:
  QCoro::Task<Offer> offerAction(QString prefix, QString failure, QString id);

  std::shared_ptr<HttpClient> client_;
};
