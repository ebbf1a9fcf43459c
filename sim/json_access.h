/*
 * Looks into JSON values whose shape is not known in advance. The lookup gives a pointer or null,
 * and the typed readers accept that pointer, null included, and answer nullopt for a missing or
 * wrongly typed value. Callers can therefore nest a lookup inside a reader and test one optional
 * at the end. The readers differ in how strict they are about the JSON type.
 */
#pragma once
// Reading request bodies: typed looks into Boost.JSON values that never throw.

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

namespace sim::json_access {

// The pointer leads into the object itself, so it is valid only while that object lives unchanged.
inline const boost::json::value* field(const boost::json::object& o, std::string_view key) {
  const auto it = o.find(key);
  return it == o.end() ? nullptr : &it->value();
}

// A whole number, also when it arrives as 12.0 or as a text of digits.
inline std::optional<std::int64_t> integer(const boost::json::value* v, bool acceptText = false) {
  if (!v) return std::nullopt;
  if (v->is_int64()) return v->get_int64();
  if (v->is_uint64() && v->get_uint64() <= static_cast<std::uint64_t>(INT64_MAX))
    return static_cast<std::int64_t>(v->get_uint64());
  if (v->is_double()) {
    const double d = v->get_double();
    // The bound lies just under 2^53, below which a double holds whole numbers exactly: 12.0 gives
    // 12, 12.5 gives nullopt.
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.0e15) return static_cast<std::int64_t>(d);
    return std::nullopt;
  }
  if (acceptText && v->is_string()) {
    const auto& s = v->get_string();
    // Eighteen digits reach at most 999999999999999999, below INT64_MAX, so the loop cannot
    // overflow.
    if (s.empty() || s.size() > 18) return std::nullopt;
    std::int64_t out = 0;
    for (char c : s) {
      if (c < '0' || c > '9') return std::nullopt;
      out = out * 10 + (c - '0');
    }
    return out;
  }
  return std::nullopt;
}

// Strictly a JSON integer (no fraction).
inline std::optional<std::int64_t> strictInteger(const boost::json::value* v) {
  if (!v) return std::nullopt;
  if (v->is_int64()) return v->get_int64();
  if (v->is_uint64() && v->get_uint64() <= static_cast<std::uint64_t>(INT64_MAX))
    return static_cast<std::int64_t>(v->get_uint64());
  return std::nullopt;
}

inline std::optional<double> number(const boost::json::value* v) {
  if (!v) return std::nullopt;
  if (v->is_int64()) return static_cast<double>(v->get_int64());
  if (v->is_uint64()) return static_cast<double>(v->get_uint64());
  if (v->is_double() && std::isfinite(v->get_double())) return v->get_double();
  return std::nullopt;
}

inline std::optional<std::string> text(const boost::json::value* v) {
  if (!v || !v->is_string()) return std::nullopt;
  return std::string(v->get_string());
}

}  // namespace sim::json_access
