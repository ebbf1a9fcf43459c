#pragma once
// Numbers past the range of a double read as infinities, which the program writes as null (JSON
// has no infinities): a stored text holding one cannot read back as it was read, only stay as it
// was first written. The round-trip targets start from that first written text then.

#include <boost/json.hpp>
#include <cmath>
#include <string_view>

namespace fuzz_json {

inline bool holdsInfinity(const boost::json::value& value) {
  switch (value.kind()) {
    case boost::json::kind::double_: return !std::isfinite(value.get_double());
    case boost::json::kind::array:
      for (const auto& item : value.get_array())
        if (holdsInfinity(item)) return true;
      return false;
    case boost::json::kind::object:
      for (const auto& entry : value.get_object())
        if (holdsInfinity(entry.value())) return true;
      return false;
    default: return false;
  }
}

// The same for a text; false for a text that is not JSON.
inline bool holdsInfinity(std::string_view text) {
  boost::json::error_code ec;
  const boost::json::value value = boost::json::parse(boost::json::string_view(text.data(), text.size()), ec);
  return !ec && holdsInfinity(value);
}

}  // namespace fuzz_json
