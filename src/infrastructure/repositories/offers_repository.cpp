#include "infrastructure/repositories/offers_repository.h"

#include "domain/entities/app_exception.h"
#include "domain/entities/outcome_unknown.h"
#include "infrastructure/core/work_in_flight.h"
#include "infrastructure/gateway/lending_calls.h"
#include "infrastructure/gateway/market_gateway.h"
#include "infrastructure/services/error_text.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcOfferOutcomes, "brimvale.offers.outcomes")

namespace {

using Result = ActionOutcome::Result;

void tell(const ActionProgress& progress, const QString& text) {
  if (!progress) return;
  auto copy = progress;  // it may run a nested event loop that drops its owner
  copy(text);
}

// Pages of the user's current offers read while looking for one offer.
constexpr int kCheckPageSize = 100;
constexpr int kMostCheckedPages = 50;

}  // namespace

OffersRepository::OffersRepository(std::shared_ptr<MarketGateway> gateway) : gateway_(std::move(gateway)) {}

QCoro::Task<OffersFetchResult> OffersRepository::fetchOfferRows(std::int64_t offset) {
  auto call = lending_calls::offers(offset, kPageSize);
  OffersFetchResult result = co_await gateway_->run(std::move(call));
  co_return result;
}

QCoro::Task<std::optional<QString>> OffersRepository::currentStatusOf(QString id) {
  std::shared_ptr<MarketGateway> gateway = gateway_;
  std::int64_t offset = 0;
  for (int page = 0; page < kMostCheckedPages; ++page) {
    auto call = lending_calls::userOffers(false, offset, kCheckPageSize);
    const UserOffersFetchResult result = co_await gateway->run(std::move(call));
    for (const GridRow& row : result.items)
      if (row.value(QStringLiteral("id")).textForm() == id) co_return row.value(QStringLiteral("status")).textForm();
    offset += kCheckPageSize;
    if (result.items.empty() || offset >= result.count) break;
  }
  co_return std::nullopt;
}

QCoro::Task<ActionOutcome> OffersRepository::leaseOffer(QString id, ActionProgress progress) {
  const work_in_flight::Token inFlight;
  std::shared_ptr<MarketGateway> gateway = gateway_;
  const QString failure = QStringLiteral("Failed to lease offer: ");
  ActionOutcome out;
  try {
    auto call = lending_calls::lease(id);
    co_await gateway->run(std::move(call));
    co_return out;
  } catch (const OutcomeUnknown& e) {
    qCWarning(lcOfferOutcomes).noquote() << "the answer to leasing offer" << id << "was lost:" << e.message();
  } catch (const AppException&) {
    throw;
  } catch (...) {
    // The id cannot be sent: nothing left this program.
    throw AppException(failure + errorText(std::current_exception()), std::current_exception());
  }
  tell(progress, QStringLiteral("The marketplace may have leased the offer; checking…"));
  std::optional<QString> status;
  std::exception_ptr readFailure;
  try {
    status = co_await currentStatusOf(id);
  } catch (...) {
    readFailure = std::current_exception();
  }
  out.checked = true;
  if (readFailure) {
    out.result = Result::Unknown;
    out.message = QStringLiteral("Whether the offer was leased is not known: the answer was lost, and your offers could "
                                 "not be read (%1).")
                      .arg(errorText(readFailure));
  } else if (status == QStringLiteral("rented")) {
    out.message = QStringLiteral("The marketplace leased offer %1.").arg(id);
  } else {
    out.result = Result::Refused;
    out.message = QStringLiteral("The marketplace did not lease offer %1.").arg(id);
  }
  co_return out;
}

QCoro::Task<ActionOutcome> OffersRepository::cancelOffer(QString id, ActionProgress progress) {
  const work_in_flight::Token inFlight;
  std::shared_ptr<MarketGateway> gateway = gateway_;
  const QString failure = QStringLiteral("Failed to cancel offer: ");
  ActionOutcome out;
  try {
    auto call = lending_calls::cancel(id);
    co_await gateway->run(std::move(call));
    co_return out;
  } catch (const OutcomeUnknown& e) {
    qCWarning(lcOfferOutcomes).noquote() << "the answer to stopping offer" << id << "was lost:" << e.message();
  } catch (const AppException&) {
    throw;
  } catch (...) {
    throw AppException(failure + errorText(std::current_exception()), std::current_exception());
  }
  tell(progress, QStringLiteral("The marketplace may have stopped the offer; checking…"));
  std::optional<QString> status;
  std::exception_ptr readFailure;
  try {
    status = co_await currentStatusOf(id);
  } catch (...) {
    readFailure = std::current_exception();
  }
  out.checked = true;
  if (readFailure) {
    out.result = Result::Unknown;
    out.message = QStringLiteral("Whether the offer was stopped is not known: the answer was lost, and your offers could "
                                 "not be read (%1).")
                      .arg(errorText(readFailure));
  } else if (status == QStringLiteral("on_marketplace") || status == QStringLiteral("rented")) {
    out.result = Result::Refused;
    out.message = QStringLiteral("The marketplace did not stop offer %1.").arg(id);
  } else {
    // Stopped: gone to the history, or stopped by its renter and waiting to be processed.
    out.message = QStringLiteral("The marketplace stopped offer %1.").arg(id);
  }
  co_return out;
}

GridRow OffersRepository::offerRow(const Offer& offer) { return offer_pages::offerRow(offer); }
