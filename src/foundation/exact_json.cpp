/*
 * Drives Boost's push parser with a handler that stacks up the values it reports and re-reads
 * doubles from their own text with from_chars. parse chooses the stack's memory, feeds the whole
 * text in one call, and releases the finished value only when there was no error and nothing was
 * left over. The callbacks all return true, so only the parser itself stops the reading.
 */
#include "foundation/exact_json.h"

#include <boost/json.hpp>
#include <boost/json/basic_parser_impl.hpp>
#include <charconv>
#include <string>

namespace exact_json {

namespace {

namespace json = boost::json;

// Boost's own value building, with the numbers read by from_chars.
struct ExactNumbers {
  static constexpr std::size_t max_object_size = json::object::max_size();
  static constexpr std::size_t max_array_size = json::array::max_size();
  static constexpr std::size_t max_key_size = json::string::max_size();
  static constexpr std::size_t max_string_size = json::string::max_size();

  json::value_stack st;
  // Must be empty when a number starts, so the three callbacks that end a number clear it.
  // Left-over text "12" would turn a following 0.5 into "120.5".
  std::string number;  // the text of the number being read, when it comes in parts

  bool on_document_begin(json::error_code&) { return true; }
  bool on_document_end(json::error_code&) { return true; }
  bool on_object_begin(json::error_code&) { return true; }
  bool on_object_end(std::size_t n, json::error_code&) { st.push_object(n); return true; }
  bool on_array_begin(json::error_code&) { return true; }
  bool on_array_end(std::size_t n, json::error_code&) { st.push_array(n); return true; }
  // Parts gather on the stack until push_key or push_string joins them with the last one.
  bool on_key_part(json::string_view s, std::size_t, json::error_code&) { st.push_chars(s); return true; }
  bool on_key(json::string_view s, std::size_t, json::error_code&) { st.push_key(s); return true; }
  bool on_string_part(json::string_view s, std::size_t, json::error_code&) { st.push_chars(s); return true; }
  bool on_string(json::string_view s, std::size_t, json::error_code&) { st.push_string(s); return true; }
  bool on_number_part(json::string_view s, json::error_code&) { number.append(s.data(), s.size()); return true; }
  bool on_int64(std::int64_t i, json::string_view, json::error_code&) { number.clear(); st.push_int64(i); return true; }
  bool on_uint64(std::uint64_t u, json::string_view, json::error_code&) { number.clear(); st.push_uint64(u); return true; }
  // `s` is only the last part of the number; the earlier ones are already in `number`, so the text
  // is completed before it is read.
  bool on_double(double approximate, json::string_view s, json::error_code&) {
    number.append(s.data(), s.size());
    double exact = approximate;
    // Past the largest or below the smallest double Boost's value (infinity, zero) stands.
    const auto result = std::from_chars(number.data(), number.data() + number.size(), exact);
    st.push_double(result.ec == std::errc() ? exact : approximate);
    number.clear();
    return true;
  }
  bool on_bool(bool b, json::error_code&) { st.push_bool(b); return true; }
  bool on_null(json::error_code&) { st.push_null(); return true; }
  bool on_comment_part(json::string_view, json::error_code&) { return true; }
  bool on_comment(json::string_view, json::error_code&) { return true; }
};

}  // namespace

json::value parse(std::string_view text, json::error_code& ec, bool arena) {
  json::basic_parser<ExactNumbers> parser{json::parse_options{}};
  // The memory has to be set before the first value is pushed.
  if (arena) parser.handler().st.reset(json::make_shared_resource<json::monotonic_resource>());
  else parser.handler().st.reset();
  ec = {};
  // `false` says that no more text follows, so a text that breaks off is an error, not a wait for
  // the rest.
  const std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
  // The parser stops after one complete value: in "1 2" the 2 stays unread and becomes an error
  // here.
  if (!ec && used != text.size()) ec = json::error::extra_data;
  // The text "null" gives the same value, so a caller must look at `ec` to tell them apart.
  if (ec) return nullptr;
  return parser.handler().st.release();
}

}  // namespace exact_json
