/*
 * Fetches pages of open lending offers and carries out leases and stops on them. Both actions go
 * through act(), which sends the request once and, if the answer was lost, pages through the
 * user's current offers to see what became of it. Refusals and requests that were never sent leave
 * as exceptions; a lost answer ends as an ActionOutcome marked checked. Coroutines that use the
 * gateway again after a wait hold their own shared pointer to it, so they don't touch the
 * repository's members once they have been suspended.
 */
#include "infrastructure/repositories/offers_repository.h"

#include "domain/fields/offer_fields.h"
#include "domain/entities/app_exception.h"
#include "infrastructure/core/work_in_flight.h"
#include "infrastructure/market/lending_calls.h"
#include "infrastructure/market/market_gateway.h"
#include "infrastructure/services/error_text.h"


namespace {

using Result = ActionOutcome::Result;

void tell(const ActionProgress& progress, const QString& text) {
  if (!progress) return;
  auto copy = progress;  // it may run a nested event loop that drops its owner
  copy(text);
}

// Pages of the user's current offers read while looking for one offer.
constexpr int kCheckPageSize = 100;
// Bounds the search at 50 pages of 100, that is 5000 offers, so it ends even if the reported count
// keeps growing.
constexpr int kMostCheckedPages = 50;

}  // namespace

OffersRepository::OffersRepository(std::shared_ptr<MarketGateway> gateway) : gateway_(std::move(gateway)) {}

QCoro::Task<OffersFetchResult> OffersRepository::fetchOfferRows(std::int64_t offset) {
  auto call = lending_calls::offers(offset, kPageSize);
  OffersFetchResult result = co_await gateway_->run(std::move(call));
  co_return result;
}

// Reads page after page until the id turns up, comparing ids in their text form because the row
// may hold another type. A failed page request throws out of here, which act() turns into an
// Unknown outcome.
QCoro::Task<std::optional<QString>> OffersRepository::currentStatusOf(QString id) {
  std::shared_ptr<MarketGateway> gateway = gateway_;
  std::int64_t offset = 0;
  for (int page = 0; page < kMostCheckedPages; ++page) {
    auto call = lending_calls::userOffers(false, offset, kCheckPageSize);
    const UserOffersFetchResult result = co_await gateway->run(std::move(call));
    for (const GridRow& row : result.items)
      if (row.value(offer_fields::kId).textForm() == id) co_return row.value(offer_fields::kStatus).textForm();
    offset += kCheckPageSize;
    // With a count of 250 the offset goes 100, 200, 300 and the loop ends after the third page.
    // The test for an empty page ends it when the list has become shorter than the count says.
    if (result.items.empty() || offset >= result.count) break;
  }
  co_return std::nullopt;
}

QCoro::Task<ActionOutcome> OffersRepository::leaseOffer(QString id, ActionProgress progress) {
  return act(std::move(id), true, std::move(progress));
}

QCoro::Task<ActionOutcome> OffersRepository::cancelOffer(QString id, ActionProgress progress) {
  return act(std::move(id), false, std::move(progress));
}

// The strings and the test that tell a lease from a stop are gathered in one Action up front; the
// steps after that are the same for both.
QCoro::Task<ActionOutcome> OffersRepository::act(QString id, bool lease, ActionProgress progress) {
  const work_in_flight::Token inFlight;
  std::shared_ptr<MarketGateway> gateway = gateway_;
  // A lease shows as the offer rented by the user; a stop as the offer no longer on the market
  // nor rented (gone to the history, or stopped by its renter and waiting to be processed).
  const Action action =
      lease ? Action{QStringLiteral("Failed to lease offer: "), QStringLiteral("The marketplace may have leased the offer; checking…"),
                     QStringLiteral("leased"), QStringLiteral("lease"),
                     [](const std::optional<QString>& status) { return status == QStringLiteral("rented"); }}
            : Action{QStringLiteral("Failed to cancel offer: "), QStringLiteral("The marketplace may have stopped the offer; checking…"),
                     QStringLiteral("stopped"), QStringLiteral("stop"), [](const std::optional<QString>& status) {
                       // An empty optional differs from both texts, so an offer missing from the
                       // list counts as stopped. In the lease test above the same empty value
                       // means not leased.
                       return status != QStringLiteral("on_marketplace") && status != QStringLiteral("rented");
                     }};
  // Optional so that the call can be built inside the try and still be moved from after it.
  std::optional<Call<Offer>> call;
  try {
    call = lease ? lending_calls::lease(id) : lending_calls::cancel(id);
  } catch (...) {
    // The id cannot be sent: nothing left this program.
    throw AppException(action.failure + errorText(std::current_exception()), std::current_exception());
  }
  // Empty only when the answer was lost; a refusal is thrown from here and skips the check below.
  const std::optional<Offer> answer = co_await gateway->runUnlessLost(std::move(*call));
  ActionOutcome out;
  if (answer) co_return out;

  tell(progress, action.checking);
  std::optional<QString> status;
  std::exception_ptr readFailure;
  try {
    status = co_await currentStatusOf(id);
  } catch (...) {
    // A failed read must not leave as an exception, since the caller would take that to mean the
    // action was not carried out.
    readFailure = std::current_exception();
  }
  out.checked = true;
  if (readFailure) {
    out.result = Result::Unknown;
    // Both texts go into one arg() call, so a "%1" inside the error text is not replaced in turn.
    out.message = QStringLiteral("Whether the offer was %1 is not known: the answer was lost, and your offers could not be read (%2).")
                      .arg(action.verb, errorText(readFailure));
  } else if (action.shows(status)) {
    // The result keeps its default, the same one returned when the answer arrived.
    out.message = QStringLiteral("The marketplace %1 offer %2.").arg(action.verb, id);
  } else {
    out.result = Result::Refused;
    out.message = QStringLiteral("The marketplace did not %1 offer %2.").arg(action.infinitive, id);
  }
  co_return out;
}

GridRow OffersRepository::offerRow(const Offer& offer) { return offer_pages::offerRow(offer); }
