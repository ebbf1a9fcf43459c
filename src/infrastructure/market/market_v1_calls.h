#pragma once
// The marketplace v1 API (marketApiBase), which takes the API key in an "auth" header: where the
// spot auction's snapshot is, the snapshot itself (at the address the marketplace gives), batches
// of spot bids, and changing the price and overclocking of spot orders.

#include "domain/entities/order.h"
#include "infrastructure/market/remote_call.h"
#include "infrastructure/repositories/batch_orders.h"

#include <QByteArray>
#include <QString>
#include <boost/json/array.hpp>

namespace market_v1_calls {

// "/get_flashbid" (GET): the snapshot's address, "v1_snapshot_url".
Call<QString> snapshotUrl();
// The snapshot's bytes from the address the marketplace gave, which must be an http or https URL
// (throws std::runtime_error otherwise); no API key goes with it.
Call<QByteArray> snapshotBytes(const QString& url);
// "/create_flashbid_orders": one order object per server (batch_orders::order). Changes state.
Call<CreateOrderResponse> createFlashbidOrders(boost::json::array orders);
// "/edit_flashbid_orders": whether the marketplace lists the order among those it updated.
// Changes state.
Call<bool> editFlashbidOrder(const EditOrder& edit);
// The edit's body: a list of one object, with one overclocking entry per GPU.
boost::json::value editBody(const EditOrder& edit);

}  // namespace market_v1_calls
