/*
 * Describes the marketplace web calls and turns their replies into typed values. Replies take one
 * of two routes: some are decoded and checked by a reader here, while the servers and orders feeds
 * can be handed over as raw bytes for the caller to parse. A reader throws on a reply it cannot
 * use, and the gateway puts the call's failure prefix in front of that cause. Calls that act on an
 * order are marked as changing state, so an unreadable success is reported as an unknown outcome
 * instead of a failure.
 */
#include "infrastructure/market/market_web_calls.h"

#include "foundation/json_fields.h"
#include "foundation/json_text.h"
#include "infrastructure/repositories/rent_repository.h"

#include <boost/json.hpp>
#include <stdexcept>

namespace json = boost::json;
using json_fields::at;
using json_fields::numberOf;
using json_fields::objectOf;
using json_fields::requireOk;
using json_fields::textOf;

namespace market_web_calls {

namespace {

RemoteCall web(const char* path, const char* failure) {
  return describeCall(RemoteApi::MarketWeb, QString::fromLatin1(path), QString::fromLatin1(failure));
}

HashrateData readHashrates(const HttpResponse& reply) {
  const json::value& body = reply.json();
  requireOk(body, "Hashrates request failed.");
  const json::value* data = at(&body, "data");
  HashrateData out;
  // Walks one table of estimates and hands each name and rate to `add`, which picks the target map
  // and the form of its key. The entry's own key in the reply is not used; the name comes from the
  // device inside it. One incomplete estimate throws and so fails the whole reply, not just that
  // device.
  auto read = [](const json::value* estimates, auto&& add) {
    if (!estimates || !estimates->is_object()) throw std::runtime_error("estimates are missing");
    for (const auto& entry : estimates->get_object()) {
      const json::value& estimate = entry.value();
      const QString name = textOf(at(at(&estimate, "device"), "name"), "device name");
      const json::value* revenue = at(&estimate, "revenue24");
      const QString ticker = textOf(at(revenue, "ticker"), "ticker");
      const json::value* usd = at(revenue, "revenueUSD24");
      // Must be tested before the value is dereferenced on the next line.
      if (!usd) throw std::runtime_error("revenueUSD24 is missing");
      add(name, DeviceHashrate{ticker, numberOf(*usd, "revenueUSD24")});
    }
  };
  // Later estimates with the same key win.
  read(at(data, "gpuEstimates"),
       [&](const QString& name, DeviceHashrate h) { out.gpuHashrates.insert(RentRepository::formatGpuName(name), h); });
  // CPU names are keyed in lower case, unlike GPU names, which go through formatGpuName, so a
  // lookup has to shape its key the same way. "Ryzen 9" and "RYZEN 9" both land on "ryzen 9".
  read(at(data, "cpuEstimates"), [&](const QString& name, DeviceHashrate h) { out.cpuHashrates.insert(name.toLower(), h); });
  return out;
}

Prices readPrices(const HttpResponse& reply) {
  const json::value& body = reply.json();
  requireOk(body, "Prices request failed.");
  const json::value* prices = at(&body, "coin_prices_in_usd");
  const json::value* btc = at(prices, "bitcoin");
  const json::value* ormix = at(prices, "ORMIX-Blockchain");
  // Both prices are required: with one missing the call fails, so no caller sees a half-filled
  // result.
  if (!btc || !ormix) throw std::runtime_error("a coin price is missing");
  return Prices{numberOf(*btc, "bitcoin price"), numberOf(*ormix, "ORMIX price")};
}

BalancesReply readBalances(const HttpResponse& reply) {
  const json::value& body = reply.json();
  requireOk(body, "Balances request failed.");
  const json::value* wallets = at(&body, "wallets");
  if (!wallets || !wallets->is_array()) throw std::runtime_error("wallets are missing");
  // Finds a wallet by its exact, case-sensitive name and takes the first match. A missing wallet
  // throws rather than counting as zero, so an incomplete reply cannot pass for an empty account.
  auto balanceOf = [&](std::string_view coin) {
    for (const auto& wallet : wallets->get_array()) {
      const json::value* name = at(&wallet, "name");
      if (name && name->is_string() && name->get_string() == coin) {
        const json::value* balance = at(&wallet, "balance");
        if (!balance) throw std::runtime_error("a wallet has no balance");
        return numberOf(*balance, "balance");
      }
    }
    throw std::runtime_error("no " + std::string(coin) + " wallet");
  };
  BalancesReply out;
  // The values are positional, bitcoin first: wallets of 0.5 bitcoin and 20 ORMIX-Blockchain give
  // Balances{0.5, 20}.
  out.balances = Balances{balanceOf("bitcoin"), balanceOf("ORMIX-Blockchain")};
  const json::value* userId = objectOf(body).if_contains("user_id");
  out.userId = userId ? json_text::displayText(*userId) : QStringLiteral("null");
  return out;
}

// The "status" text of an order action's reply.
QString readStatus(const HttpResponse& reply) {
  // Any status text is returned as it stands, so a refusal comes back as a normal value and the
  // caller has to compare it.
  const json::value* value = at(&reply.json(), "status");
  if (!value || !value->is_string()) throw std::runtime_error("the reply has no status text");
  return textOf(value, "status");
}

}  // namespace

Call<json::value> servers() {
  return {web("/webapi/marketplace/servers", "Failed to fetch servers: "), [](const HttpResponse& reply) {
            // Only the status is checked here; the rest of the reply goes to the caller unread.
            requireOk(reply.json(), "Rent request failed.");
            return reply.json();
          }};
}

Call<QByteArray> serversBytes() {
  RemoteCall call = web("/webapi/marketplace/servers", "Failed to fetch servers: ");
  // Skipping the decoding also skips the status check made in servers(), so whoever parses these
  // bytes has to check it.
  call.decodeJson = false;
  return {std::move(call), call_readers::bytes};
}

Call<HashrateData> hashrates() {
  RemoteCall call = web("/webapi/mc_data", "Failed to fetch hashrates: ");
  // The other calls in this file keep the default POST.
  call.method = "GET";
  return {std::move(call), readHashrates};
}

Call<Prices> coinPrices() { return {web("/webapi/coins/usd/prices", "Failed to fetch prices: "), readPrices}; }

Call<BalancesReply> balances() { return {web("/webapi/balances", "Failed to fetch balances: "), readBalances}; }

Call<QByteArray> ordersBytes() {
  RemoteCall call = web("/webapi/marketplace/orders", "Failed to fetch orders: ");
  call.decodeJson = false;
  return {std::move(call), call_readers::bytes};
}

Call<create_order::Reply> createOrder(json::object body) {
  RemoteCall call = web("/webapi/create_order", "Failed to create order: ");
  call.body = json::value(std::move(body));
  // An answer lost after sending then surfaces as OutcomeUnknown, which tells the caller that the
  // order may exist.
  call.changesState = true;
  return {std::move(call), [](const HttpResponse& reply) { return create_order::readReply(reply.json()); }};
}

Call<QString> cancelOrder(std::int64_t orderId) {
  RemoteCall call = web("/webapi/marketplace/cancel_order", "Failed to cancel order: ");
  // The order id goes under "id" here but under "order_id" in resetContainer; the two bodies are
  // not interchangeable.
  call.body = json::value(json::object{{"id", orderId}});
  call.changesState = true;
  return {std::move(call), readStatus};
}

Call<QString> resetContainer(std::int64_t orderId) {
  RemoteCall call = web("/webapi/marketplace/reset_container", "Failed to reboot order: ");
  call.body = json::value(json::object{{"order_id", orderId}});
  call.changesState = true;
  return {std::move(call), readStatus};
}

}  // namespace market_web_calls
