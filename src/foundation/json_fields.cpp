/*
 * Looks up members of decoded JSON objects, checks their type and hands them back or throws. The
 * required readers go through member, which refuses an absent key; the optional ones go through
 * present, which treats absent and null alike. Both then share the number checks of integerOf and
 * numberOf. Returned pointers and references lead into the caller's value, which must outlive
 * them, while texts are copied into a QString.
 */
#include "foundation/json_fields.h"

#include "foundation/json_text.h"

#include <boost/json.hpp>
#include <limits>
#include <stdexcept>
#include <string>

namespace json_fields {

namespace json = boost::json;

// Accepts nullptr so that calls can be nested: when one step finds nothing, the outer ones give
// nullptr as well.
const json::value* at(const json::value* value, std::string_view key) {
  if (!value || !value->is_object()) return nullptr;
  const auto* found = value->get_object().if_contains(key);
  return found && !found->is_null() ? found : nullptr;
}

const json::object& objectOf(const json::value& reply) {
  if (!reply.is_object()) throw std::runtime_error("the reply is not an object");
  return reply.get_object();
}

// A reply that is not an object throws a plain runtime_error from objectOf, while a missing or
// non-text "status" counts as a refusal. RefusedReply is a runtime_error too, so a caller that
// tells them apart must catch it first.
void requireOk(const json::value& reply, const char* failure) {
  const auto* status = objectOf(reply).if_contains("status");
  if (!status || !status->is_string() || status->get_string() != "ok") throw RefusedReply(failure);
}

// Whole numbers are held as integers, so 5 and 5.0 arrive as different kinds and both must be
// accepted. Integers beyond 2^53 can lose their last digits in the cast.
double numberOf(const json::value& value, const char* what) {
  if (value.is_double()) return value.get_double();
  if (value.is_int64()) return static_cast<double>(value.get_int64());
  if (value.is_uint64()) return static_cast<double>(value.get_uint64());
  throw std::runtime_error(std::string(what) + " is not a number");
}

// Goes by the stored kind, not the amount: 5.0 is a double and is refused.
std::int64_t integerOf(const json::value& value, const char* what) {
  if (value.is_int64()) return value.get_int64();
  // The range is checked before the cast: 9223372036854775808, one past the largest int64, throws
  // and does not turn negative.
  if (value.is_uint64() && value.get_uint64() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return static_cast<std::int64_t>(value.get_uint64());
  throw std::runtime_error(std::string(what) + " is not an integer");
}

// Takes a pointer, so the result of `at` can be passed on unchecked.
QString textOf(const json::value* value, const char* what) {
  if (!value || !value->is_string()) throw std::runtime_error(std::string(what) + " is missing");
  return json_text::toQString(value->get_string());
}

namespace {
std::string quoted(const char* key) { return std::string("\"") + key + "\""; }
const json::value* present(const json::object& entry, const char* key) {
  const json::value* value = entry.if_contains(key);
  return value && !value->is_null() ? value : nullptr;
}
}  // namespace

// A null member is returned like any other; the type checks of the callers then refuse it.
const json::value& member(const json::object& entry, const char* key) {
  const json::value* value = entry.if_contains(key);
  if (!value) throw std::runtime_error(quoted(key) + " is missing");
  return *value;
}

std::int64_t integerAt(const json::object& entry, const char* key) {
  // The temporary string behind c_str() lives until integerOf has returned or thrown, and the
  // error keeps its own copy of the text.
  return integerOf(member(entry, key), quoted(key).c_str());
}

double numberAt(const json::object& entry, const char* key) { return numberOf(member(entry, key), quoted(key).c_str()); }

QString textAt(const json::object& entry, const char* key) {
  const json::value& value = member(entry, key);
  if (!value.is_string()) throw std::runtime_error(quoted(key) + " is not a text");
  return json_text::toQString(value.get_string());
}

bool booleanAt(const json::object& entry, const char* key) {
  const json::value& value = member(entry, key);
  if (!value.is_bool()) throw std::runtime_error(quoted(key) + " is not a boolean");
  return value.get_bool();
}

const json::array& arrayAt(const json::object& entry, const char* key) {
  const json::value& value = member(entry, key);
  if (!value.is_array()) throw std::runtime_error(quoted(key) + " is not a list");
  return value.get_array();
}

std::optional<std::int64_t> optionalIntegerAt(const json::object& entry, const char* key) {
  const json::value* value = present(entry, key);
  return value ? std::optional<std::int64_t>(integerOf(*value, quoted(key).c_str())) : std::nullopt;
}

std::optional<double> optionalNumberAt(const json::object& entry, const char* key) {
  const json::value* value = present(entry, key);
  return value ? std::optional<double>(numberOf(*value, quoted(key).c_str())) : std::nullopt;
}

}  // namespace json_fields
