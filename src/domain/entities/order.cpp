#include "domain/entities/order.h"

#include "foundation/json_fields.h"
#include "foundation/json_text.h"

#include <boost/json.hpp>
#include <stdexcept>
#include <string>

namespace {

namespace json = boost::json;

const json::value& required(const json::object& entry, const char* key) {
  const json::value* value = entry.if_contains(key);
  if (!value) throw std::runtime_error(std::string("\"") + key + "\" is missing");
  return *value;
}

std::int64_t integer(const json::object& entry, const char* key) {
  return json_fields::integerOf(required(entry, key), (std::string("\"") + key + "\"").c_str());
}

double number(const json::object& entry, const char* key) {
  return json_fields::numberOf(required(entry, key), (std::string("\"") + key + "\"").c_str());
}

QString text(const json::object& entry, const char* key) {
  const json::value& value = required(entry, key);
  if (!value.is_string()) throw std::runtime_error(std::string("\"") + key + "\" is not a text");
  return json_text::toQString(value.get_string());
}

// Null or missing reads as false.
bool flag(const json::object& entry, const char* key) {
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
    default:
      return QStringLiteral("unknown");
  }
}

Order Order::fromJson(const json::object& entry) {
  Order order;
  order.id = integer(entry, "id");
  order.price = number(entry, "price");
  order.mrl = integer(entry, "mrl");
  order.image = text(entry, "image");
  order.currency = text(entry, "currency");
  order.spend = number(entry, "spend");
  order.ct = integer(entry, "ct");
  const json::value& specs = required(entry, "specs");
  if (!specs.is_object()) throw std::runtime_error("\"specs\" is not an object");
  order.specs = specs.get_object();
  order.si = integer(entry, "si");
  if (const json::value* rating = entry.if_contains("my_past_rating"); rating && !rating->is_null())
    order.myPastRating = json_fields::numberOf(*rating, "\"my_past_rating\"");
  order.monContainer = integer(entry, "mon_container");
  order.status = statusText(order.monContainer);
  order.flashbid = flag(entry, "flashbid");
  order.paused = flag(entry, "paused");
  order.online = flag(entry, "online");
  // Required of every entry, though nothing here shows them.
  number(entry, "fee");
  number(entry, "creation_fee");
  return order;
}
