/*
 * Builds an order from one JSON entry, field by field, stopping at the first error so that no
 * partly read order is returned. The three flags are lenient about absence, and the status text is
 * derived from the container state instead of being read.
 */
#include "domain/entities/order.h"

#include "foundation/json_fields.h"
#include "foundation/json_text.h"

#include <boost/json.hpp>
#include <stdexcept>
#include <string>

namespace {

namespace json = boost::json;

using json_fields::integerAt;
using json_fields::numberAt;
using json_fields::textAt;

// Null or missing reads as false.
bool flag(const json::object& entry, const char* key) {
  // Leniency covers absence only: a present 1 or "true" still throws, because just a JSON boolean
  // is accepted.
  const json::value* value = entry.if_contains(key);
  if (!value || value->is_null()) return false;
  if (!value->is_bool()) throw std::runtime_error(std::string("\"") + key + "\" is not a boolean");
  return value->get_bool();
}

}  // namespace

QString Order::statusText(std::int64_t monContainer) {
  switch (monContainer) {
    case 0:
      return QStringLiteral("Deploying");
    case 1:
      return QStringLiteral("Failed");
    case 2:
      return QStringLiteral("Deployed");
    // Other states, such as 3 or -1, are not an error; the order is still read.
    default:
      return QStringLiteral("unknown");
  }
}

Order Order::fromJson(const json::object& entry) {
  Order order;
  order.id = integerAt(entry, "id");
  order.price = numberAt(entry, "price");
  order.mrl = integerAt(entry, "mrl");
  order.image = textAt(entry, "image");
  order.currency = textAt(entry, "currency");
  order.spend = numberAt(entry, "spend");
  order.ct = integerAt(entry, "ct");
  const json::value& specs = json_fields::member(entry, "specs");
  if (!specs.is_object()) throw std::runtime_error("\"specs\" is not an object");
  // The object is copied, so the order stays usable after the entry is gone.
  order.specs = specs.get_object();
  order.si = integerAt(entry, "si");
  order.myPastRating = json_fields::optionalNumberAt(entry, "my_past_rating");
  order.monContainer = integerAt(entry, "mon_container");
  // Worked out once here; code that changes monContainer later must refresh status itself.
  order.status = statusText(order.monContainer);
  order.flashbid = flag(entry, "flashbid");
  order.paused = flag(entry, "paused");
  order.online = flag(entry, "online");
  // Required of every entry, though nothing here shows them.
  numberAt(entry, "fee");
  // The result is dropped on purpose; the call matters only for the exception it can raise.
  numberAt(entry, "creation_fee");
  return order;
}
