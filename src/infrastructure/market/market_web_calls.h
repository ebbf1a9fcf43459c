#pragma once
// The marketplace web API (marketWebBase): servers, mining estimates, coin prices, balances,
// orders, and creating, cancelling and rebooting orders. The sign-in token travels in the body.

#include "domain/entities/market_values.h"
#include "infrastructure/market/remote_call.h"
#include "infrastructure/repositories/create_order_request.h"

#include <QByteArray>
#include <QString>
#include <boost/json/object.hpp>
#include <cstdint>
#include <optional>

namespace market_web_calls {

// "/webapi/marketplace/servers": the reply, whose "status" must be "ok".
Call<boost::json::value> servers();
// The same reply's bytes, read off the user-interface thread.
Call<QByteArray> serversBytes();
// "/webapi/mc_data" (GET): the mining estimates by device.
Call<HashrateData> hashrates();
// "/webapi/coins/usd/prices": bitcoin and the marketplace coin in USD.
Call<Prices> coinPrices();

struct BalancesReply {
  Balances balances;
  QString userId;  // the text form of "user_id", "null" when absent
};
// "/webapi/balances".
Call<BalancesReply> balances();

// "/webapi/marketplace/orders": the reply's bytes.
Call<QByteArray> ordersBytes();

// "/webapi/create_order" with the body of create_order::body. Changes state.
Call<create_order::Reply> createOrder(boost::json::object body);

// "/webapi/marketplace/cancel_order" {"id"} and "/webapi/marketplace/reset_container"
// {"order_id"}: the reply's "status" text ("ok" when done). Change state.
Call<QString> cancelOrder(std::int64_t orderId);
Call<QString> resetContainer(std::int64_t orderId);

}  // namespace market_web_calls
