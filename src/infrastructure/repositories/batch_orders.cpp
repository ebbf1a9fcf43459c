/*
 * Builds the order object for one server of a batch and reads the marketplace's answer to the
 * batch. Reading is strict: a missing key or a wrong type throws instead of falling back to a
 * default. order() takes its price from total(), which rounds up to the decimals the marketplace
 * keeps.
 */
#include "infrastructure/repositories/batch_orders.h"

#include "foundation/json_text.h"

#include <boost/json.hpp>
#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace json = boost::json;

namespace {

// An empty list is accepted, but a missing key, null or a single item that is not a text throws,
// so a partial list is never returned.
QStringList texts(const json::object& reply, const char* key) {
  const json::value* list = reply.if_contains(key);
  if (!list) throw std::runtime_error("\"" + std::string(key) + "\" is missing");
  if (!list->is_array()) throw std::runtime_error("\"" + std::string(key) + "\" is not a list");
  QStringList out;
  for (const json::value& item : list->get_array()) {
    if (!item.is_string()) throw std::runtime_error("\"" + std::string(key) + "\" holds something other than a text");
    out << json_text::toQString(item.get_string());
  }
  return out;
}

}  // namespace

CreateOrderResponse CreateOrderResponse::fromJson(const json::value& reply) {
  if (!reply.is_object()) throw std::runtime_error("the reply is not an object");
  const json::object& object = reply.get_object();
  CreateOrderResponse response;
  const json::value* status = object.if_contains("status");
  if (!status) throw std::runtime_error("\"status\" is missing");
  if (!status->is_string()) throw std::runtime_error("\"status\" is not a text");
  response.status = json_text::toQString(status->get_string());
  response.failedToOcServers = texts(object, "failed_to_oc_servers");
  response.failedToRentServers = texts(object, "failed_to_rent_servers");
  // This list and the code below are checked for their type only; their values are not kept.
  const json::value* tooLow = object.if_contains("too_low_bids_servers");
  if (!tooLow) throw std::runtime_error("\"too_low_bids_servers\" is missing");
  if (!tooLow->is_array()) throw std::runtime_error("\"too_low_bids_servers\" is not a list");
  const json::value* code = object.if_contains("code");
  if (!code) throw std::runtime_error("\"code\" is missing");
  if (!code->is_int64() && !code->is_uint64()) throw std::runtime_error("\"code\" is not a whole number");
  return response;
}

namespace batch_orders {

double total(double pricePerGpu, int gpuCount) {
  const double scale = std::pow(10.0, kPriceDecimals);
  const double product = pricePerGpu * gpuCount;
  // Scaled, the product is off a whole number by a few units of the last place at most: that
  // much is taken for noise, anything more for digits past the marketplace's decimals.
  const double scaled = product * scale;
  // The allowance grows with the amount, and the floor of 1.0 keeps it above zero for tiny ones.
  // For 0.7 × 3 the scaled value is about 210000000 and the allowance about 0.0000004, so the
  // result is 2.1 and not one step more. A price of 0.000000011 for one GPU scales to 1.1, well
  // past the allowance, and becomes 0.00000002.
  const double noise = std::max(1.0, std::abs(scaled)) * 8 * std::numeric_limits<double>::epsilon();
  return std::ceil(scaled - noise) / scale;
}

json::object order(const QString& rigId, double pricePerGpu, int gpuCount, const std::map<QString, std::int64_t>& oc,
                   const WorkerCredentials& worker) {
  json::object perGpu;
  // A setting that was not entered is left out rather than sent as 0, and keys outside these five
  // are ignored.
  for (const char* key : {"pl", "core_lock", "mem_lock", "mem_offset", "core_offset"}) {
    const auto it = oc.find(QString::fromLatin1(key));
    if (it != oc.end()) perGpu[key] = it->second;
  }
  json::array ocs;
  // The same settings are repeated for each GPU: three GPUs give three equal objects. With nothing
  // entered the objects are empty, but their count still matches.
  for (int i = 0; i < gpuCount; ++i) ocs.push_back(perGpu);
  json::object order;
  order["currency"] = kCurrency;
  order["image"] = kImage;
  order["renting_server"] = json_text::toJsonString(rigId);
  order["price"] = total(pricePerGpu, gpuCount);
  order["oc"] = std::move(ocs);
  order["env"] = json::object{{"rig_id", json_text::toJsonString(worker.id)}, {"rig_pass", json_text::toJsonString(worker.password)}};
  return order;
}

}  // namespace batch_orders
