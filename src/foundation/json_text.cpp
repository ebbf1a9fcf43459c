/*
 * Turns JSON values into compact text by walking them recursively and appending to one string, and
 * parses text back. Strings and keys are quoted and escaped by Boost, while doubles take the
 * program's number form from text_forms. Parsing goes through exact_json, whose error code becomes
 * an exception.
 */
#include "foundation/json_text.h"

#include "foundation/exact_json.h"
#include "foundation/text_forms.h"

#include <boost/json.hpp>
#include <cmath>
#include <stdexcept>

namespace json_text {

namespace {

void writeValue(std::string& out, const boost::json::value& value) {
  switch (value.kind()) {
    case boost::json::kind::null: out += "null"; break;
    case boost::json::kind::bool_: out += value.get_bool() ? "true" : "false"; break;
    // Integers get no point while the double 200 is written "200.0", so each reads back as the
    // kind it was.
    case boost::json::kind::int64: out += std::to_string(value.get_int64()); break;
    case boost::json::kind::uint64: out += std::to_string(value.get_uint64()); break;
    case boost::json::kind::double_: {
      const double d = value.get_double();
      // JSON has no NaN or infinities.
      out += std::isfinite(d) ? text_forms::doubleToText(d) : "null";
      break;
    }
    case boost::json::kind::string: out += boost::json::serialize(value.get_string()); break;
    case boost::json::kind::array: {
      out += '[';
      // The comma goes before each item but the first, so an empty list is "[]" and none trails.
      bool first = true;
      for (const auto& item : value.get_array()) {
        if (!first) out += ',';
        first = false;
        writeValue(out, item);
      }
      out += ']';
      break;
    }
    case boost::json::kind::object: {
      out += '{';
      bool first = true;
      for (const auto& entry : value.get_object()) {
        if (!first) out += ',';
        first = false;
        // Keys need the same escaping as texts: a quote inside one would otherwise end it early.
        out += boost::json::serialize(boost::json::string_view(entry.key()));
        out += ':';
        writeValue(out, entry.value());
      }
      out += '}';
      break;
    }
  }
}

}  // namespace

std::string write(const boost::json::value& value) {
  std::string out;
  writeValue(out, value);
  return out;
}

QString writeQ(const boost::json::value& value) { return QString::fromStdString(write(value)); }

boost::json::value parse(std::string_view text) {
  boost::system::error_code ec;
  // Exactly: a stored number must read back as the value it was written from, or every write
  // of a list would move it by a unit in the last place.
  boost::json::value value = exact_json::parse(text, ec);
  if (ec) throw std::runtime_error("malformed JSON: " + ec.message());
  return value;
}

QString displayText(const boost::json::value& value) {
  // Only a text at the top loses its quotes; inside a list or object it keeps them, as in ["a"].
  if (value.is_string()) return toQString(value.get_string());
  // Unlike write, this shows a non-finite double as "NaN" or "Infinity", not as null.
  if (value.is_double()) return text_forms::doubleToQString(value.get_double());
  return QString::fromStdString(write(value));
}

}  // namespace json_text
