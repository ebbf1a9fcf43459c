/*
 * Describes the paged offer listings and the two actions on a single offer, all built on one
 * helper that sets the API and the failure prefix. The listings put their paging in the query and
 * read a page back; the actions put the offer id in the path and read one offer back. An unusable
 * id is refused while the call is being built, before anything can be sent.
 */
#include "infrastructure/market/lending_calls.h"

#include <QUrl>
#include <boost/json.hpp>
#include <stdexcept>

namespace lending_calls {

namespace {

const QString kOffersPath = QStringLiteral("/marlo-api/marlo/offers");
const QString kUserOffersPath = QStringLiteral("/marlo-api/marlo/user/offers");
// This prefix and the next must end in a slash, because the id is appended directly: "42" gives
// ".../offers/lease/42".
const QString kLeasePath = QStringLiteral("/marlo-api/marlo/user/offers/lease/");
const QString kCancelPath = QStringLiteral("/marlo-api/marlo/user/offers/cancel/");

RemoteCall lendingCall(QString path, const char* failure) {
  return describeCall(RemoteApi::MarketWeb, std::move(path), QString::fromLatin1(failure));
}

HttpQuery page(int size, std::int64_t offset) {
  return {{QStringLiteral("limit"), QString::number(size)}, {QStringLiteral("offset"), QString::number(offset)}};
}

Call<Offer> offerAction(const QString& prefix, const QString& id, const char* failure) {
  // A bad id throws here, straight out of lease or cancel, so the error carries no failure prefix
  // and is not an AppException.
  RemoteCall call = lendingCall(pathWithId(prefix, id), failure);
  call.changesState = true;
  return {std::move(call), [](const HttpResponse& reply) { return Offer::fromJson(reply.json()); }};
}

}  // namespace

QString pathWithId(const QString& prefix, const QString& id) {
  // "." and ".." stay dots when encoded, and a server resolves them as steps up the path.
  if (id.isEmpty() || id == QStringLiteral(".") || id == QStringLiteral(".."))
    throw std::runtime_error("the offer id \"" + id.toStdString() + "\" cannot be sent");
  // Slashes and question marks are encoded too: the id "a/b?c" is appended as "a%2Fb%3Fc".
  return prefix + QString::fromLatin1(QUrl::toPercentEncoding(id));
}

Call<OffersFetchResult> offers(std::int64_t offset, int pageSize) {
  RemoteCall call = lendingCall(kOffersPath, "Failed to fetch offers: ");
  call.query = page(pageSize, offset);
  return {std::move(call), [](const HttpResponse& reply) { return offer_pages::marketPage(reply.json()); }};
}

Call<UserOffersFetchResult> userOffers(bool history, std::int64_t offset, int pageSize) {
  RemoteCall call = lendingCall(kUserOffersPath, "Failed to fetch user offers: ");
  call.query = page(pageSize, offset);
  // The filter is added only for history; otherwise the parameter is left out altogether, and the
  // limit and offset go along in both cases.
  if (history) call.query.append({QStringLiteral("offers_type"), QStringLiteral("history")});
  return {std::move(call), [](const HttpResponse& reply) { return offer_pages::userPage(reply.json()); }};
}

Call<Offer> lease(const QString& offerId) { return offerAction(kLeasePath, offerId, "Failed to lease offer: "); }

Call<Offer> cancel(const QString& offerId) { return offerAction(kCancelPath, offerId, "Failed to cancel offer: "); }

}  // namespace lending_calls
