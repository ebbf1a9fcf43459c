#pragma once
// Parsing JSON exactly: as Boost.JSON parses, except that a number with a fraction or an
// exponent becomes the double nearest to its text. Boost 1.81 can miss that by a unit in the
// last place (0.9400000000000001 read as 0.94), where simdjson, which reads the big feeds, is
// exact; the readers held to those feeds, and every reader of a stored text (which is written
// back from what it read), parse through here.

#include <boost/json/error.hpp>
#include <boost/json/value.hpp>
#include <string_view>

namespace exact_json {

// The value of `text`, or null with `ec` set when it is not one JSON text (Boost's error codes;
// exponent_overflow for an exponent of more digits than Boost takes). `arena`: the value's
// memory comes from one arena freed with it, for big documents.
boost::json::value parse(std::string_view text, boost::json::error_code& ec, bool arena = false);

}  // namespace exact_json
