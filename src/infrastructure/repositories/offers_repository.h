#pragma once
// The MARLO coin-lending market: its open offers a page at a time, and leasing or stopping one.
// An action whose answer was lost after it may have reached the marketplace is told by reading
// the user's offers again.

#include "domain/entities/action_outcome.h"
#include "domain/entities/grid_row.h"
#include "domain/entities/offer.h"
#include "infrastructure/repositories/offer_pages.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class MarketGateway;

class OffersRepository {
 public:
  static constexpr int kPageSize = 100;

  explicit OffersRepository(std::shared_ptr<MarketGateway> gateway);

  // Throws AppException("Failed to fetch offers: " + cause).
  QCoro::Task<OffersFetchResult> fetchOfferRows(std::int64_t offset);
  // Done when the marketplace answers with the offer. A lost answer is told by the user's current
  // offers: a lease by the offer rented there, a stop by the offer no longer on the market or
  // rented. Throw AppException("Failed to lease offer: " / "Failed to cancel offer: " + cause)
  // when the request surely did not reach the marketplace or it refused.
  QCoro::Task<ActionOutcome> leaseOffer(QString id, ActionProgress progress = {});
  QCoro::Task<ActionOutcome> cancelOffer(QString id, ActionProgress progress = {});

  static GridRow offerRow(const Offer& offer);

 private:
  // What a lease and a stop say of themselves, and how the user's offers show them done.
  struct Action {
    QString failure;   // "Failed to lease offer: "
    QString checking;  // told when the answer was lost
    QString verb;      // "leased": "The marketplace leased offer …"
    QString infinitive;  // "lease": "The marketplace did not lease offer …"
    std::function<bool(const std::optional<QString>& status)> shows;  // the current status shows it done
  };
  QCoro::Task<ActionOutcome> act(QString id, bool lease, ActionProgress progress);
  // The status of offer `id` among the user's current offers; nothing when it is not there.
  QCoro::Task<std::optional<QString>> currentStatusOf(QString id);

  std::shared_ptr<MarketGateway> gateway_;
};
