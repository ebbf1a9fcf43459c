#pragma once
// Reading the fields of a JSON reply or record: each either gives the value or throws a
// std::runtime_error with a plain description of what is wrong, which the caller puts after its
// own failure prefix.

#include <QString>
#include <boost/json/fwd.hpp>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace json_fields {

// A reply that arrived whole and readable but says no: its "status" is not the expected one.
// Kept apart from replies that cannot be read, which callers treat as a transport fault.
class RefusedReply : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The member `key` of an object, or nullptr when `value` is not an object or the member is
// missing or null.
const boost::json::value* at(const boost::json::value* value, std::string_view key);

// The reply as an object; throws when it is not one.
const boost::json::object& objectOf(const boost::json::value& reply);

// Throws RefusedReply(`failure`) unless the reply's "status" is the text "ok".
void requireOk(const boost::json::value& reply, const char* failure);

// A JSON number (whole or not) as a double; throws "<what> is not a number" otherwise.
double numberOf(const boost::json::value& value, const char* what);

// A JSON whole number that fits 64 bits; throws "<what> is not an integer" otherwise.
std::int64_t integerOf(const boost::json::value& value, const char* what);

// A JSON text; throws "<what> is missing" when absent, null or not a text.
QString textOf(const boost::json::value* value, const char* what);

// Members of a reply's entry that must be there, named in the errors as "\"key\"": throws
// "\"key\" is missing" when absent, or "\"key\" is not <kind>" when of another type (null too).
const boost::json::value& member(const boost::json::object& entry, const char* key);
std::int64_t integerAt(const boost::json::object& entry, const char* key);
double numberAt(const boost::json::object& entry, const char* key);
QString textAt(const boost::json::object& entry, const char* key);
bool booleanAt(const boost::json::object& entry, const char* key);
const boost::json::array& arrayAt(const boost::json::object& entry, const char* key);
// Members that may be absent or null (nothing then); another type throws as above.
std::optional<std::int64_t> optionalIntegerAt(const boost::json::object& entry, const char* key);
std::optional<double> optionalNumberAt(const boost::json::object& entry, const char* key);

}  // namespace json_fields
