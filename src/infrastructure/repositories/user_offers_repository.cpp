/*
 * Fetches pages of the user's offers by building a lending call and running it on the shared
 * gateway, while the row and date helpers pass straight through to offer_pages.
 */
#include "infrastructure/repositories/user_offers_repository.h"

#include "infrastructure/market/lending_calls.h"
#include "infrastructure/market/market_gateway.h"

HttpUserOffersRepository::HttpUserOffersRepository(std::shared_ptr<MarketGateway> gateway) : gateway_(std::move(gateway)) {}

QCoro::Task<UserOffersFetchResult> HttpUserOffersRepository::fetchUserOfferRows(OfferMode mode, std::int64_t offset) {
  auto call = lending_calls::userOffers(mode == OfferMode::History, offset, kPageSize);
  // The call is given up to run() here, and an exception from the gateway passes through to
  // whoever awaits the page.
  UserOffersFetchResult result = co_await gateway_->run(std::move(call));
  co_return result;
}

QString HttpUserOffersRepository::formatDateTime(const std::optional<std::int64_t>& msSinceEpoch) {
  return offer_pages::formatDateTime(msSinceEpoch);
}

GridRow HttpUserOffersRepository::userOfferRow(const UserOffer& offer) { return offer_pages::userOfferRow(offer); }
