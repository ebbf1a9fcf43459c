/*
 * Describes the spot auction calls: finding and downloading the snapshot, placing bids and editing
 * an order. The snapshot takes two calls in order, since the first returns the address that the
 * second fetches. The bid and edit bodies are top-level arrays, which the client's token hook
 * leaves untouched because it writes only into empty or object bodies.
 */
#include "infrastructure/market/market_v1_calls.h"

#include "foundation/json_text.h"

#include <QUrl>
#include <boost/json.hpp>
#include <stdexcept>

namespace json = boost::json;

namespace market_v1_calls {

namespace {

RemoteCall v1(const char* path, const char* failure) {
  return describeCall(RemoteApi::MarketV1, QString::fromLatin1(path), QString::fromLatin1(failure));
}

QString readSnapshotUrl(const HttpResponse& reply) {
  const json::value& body = reply.json();
  if (!body.is_object()) throw std::runtime_error("the reply is not an object");
  const json::value* url = body.get_object().if_contains("v1_snapshot_url");
  if (!url) throw std::runtime_error("\"v1_snapshot_url\" is missing");
  if (!url->is_string()) throw std::runtime_error("\"v1_snapshot_url\" is not a text");
  return json_text::toQString(url->get_string());
}

}  // namespace

Call<QString> snapshotUrl() {
  RemoteCall call = v1("/get_flashbid", "Failed to fetchSnapshotUrl: ");
  call.method = "GET";
  return {std::move(call), readSnapshotUrl};
}

Call<QByteArray> snapshotBytes(const QString& url) {
  // Only a web address is fetched: the reply of the marketplace API must not point the client
  // at a local file or at an address resolved against the client's own base.
  const QUrl address(url);
  const QString scheme = address.scheme();
  if (!address.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || address.host().isEmpty())
    throw std::runtime_error("the snapshot address is not an http or https URL");
  RemoteCall call;
  // For this API the gateway uses the path as the whole address and adds no credential header.
  call.api = RemoteApi::Absolute;
  call.method = "GET";
  call.path = url;
  call.decodeJson = false;
  call.failure = QStringLiteral("Failed to fetchSnapshot: ");
  return {std::move(call), call_readers::bytes};
}

Call<CreateOrderResponse> createFlashbidOrders(json::array orders) {
  RemoteCall call = v1("/create_flashbid_orders", "Failed to create order: ");
  call.body = json::value(std::move(orders));
  call.changesState = true;
  return {std::move(call), [](const HttpResponse& reply) { return CreateOrderResponse::fromJson(reply.json()); }};
}

json::value editBody(const EditOrder& edit) {
  json::object oc;
  oc["pl"] = edit.pl;
  // Each lock and offset is sent only when set; an unset one is left out of the object rather than
  // written as null or zero.
  if (edit.coreLock) oc["core_lock"] = *edit.coreLock;
  if (edit.memLock) oc["mem_lock"] = *edit.memLock;
  if (edit.coreOffset) oc["core_offset"] = *edit.coreOffset;
  if (edit.memOffset) oc["mem_offset"] = *edit.memOffset;
  json::array perGpu;
  // Every GPU gets a copy of the same settings: with gpuCount 2 and pl 200, "oc" becomes
  // [{"pl":200},{"pl":200}]. A count of zero gives an empty list.
  for (std::int64_t i = 0; i < edit.gpuCount; ++i) perGpu.push_back(oc);
  json::object order;
  order["order_id"] = edit.orderId;
  order["price"] = edit.price;
  order["oc"] = std::move(perGpu);
  return json::array{std::move(order)};
}

Call<bool> editFlashbidOrder(const EditOrder& edit) {
  RemoteCall call = v1("/edit_flashbid_orders", "Failed to edit order: ");
  call.body = editBody(edit);
  call.changesState = true;
  // Copied out because the reader runs after the reply arrives, when the caller's edit may no
  // longer exist; capturing the reference could leave it dangling.
  const std::int64_t orderId = edit.orderId;
  return {std::move(call), [orderId](const HttpResponse& reply) {
            const json::value& body = reply.json();
            const json::value* updated = body.is_object() ? body.get_object().if_contains("success_to_update_ids") : nullptr;
            // A reply without the list throws instead of returning false, and since the call
            // changes state the gateway turns that into OutcomeUnknown.
            if (!updated || !updated->is_array()) throw std::runtime_error("\"success_to_update_ids\" is not a list");
            for (const json::value& id : updated->get_array()) {
              // An id may be held as a signed or an unsigned number, so both are compared. The
              // sign test comes before the cast because -1 would otherwise turn into
              // 18446744073709551615 and could match an unrelated id.
              if ((id.is_int64() && id.get_int64() == orderId) ||
                  (id.is_uint64() && orderId >= 0 && id.get_uint64() == static_cast<std::uint64_t>(orderId)))
                return true;
            }
            // A readable list that lacks the order is an ordinary false, not an exception.
            return false;
          }};
}

}  // namespace market_v1_calls
