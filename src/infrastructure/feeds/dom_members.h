#pragma once
// The members of one object of a simdjson document, read by type the way the general JSON
// reader's checks read them: a member is the last one sent under its key, and a member missing
// or of another type fails with the same texts ("\"price\" is missing", "... is not an
// integer"). `Place` says where the object is: its `fail(key, what)` throws, naming the place.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <simdjson.h>
#include <string_view>
#include <vector>

namespace dom_members {

inline constexpr const char* kMissing = "is missing";
inline constexpr const char* kNotBoolean = "is not a boolean";
inline constexpr const char* kNotInteger = "is not an integer";
inline constexpr const char* kNotNumber = "is not a number";
inline constexpr const char* kNotText = "is not a text";
inline constexpr const char* kNotList = "is not a list";
inline constexpr const char* kNotIntegers = "is not a list of integers";

// Short keys compared in line: a call to compare a few bytes costs more than the comparing.
inline bool sameKey(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// A whole number that fits 64 signed bits.
inline std::optional<std::int64_t> asInteger(const simdjson::dom::element& v) {
  switch (v.type()) {
    case simdjson::dom::element_type::INT64: return v.get_int64().value_unsafe();
    case simdjson::dom::element_type::UINT64: {
      const std::uint64_t u = v.get_uint64().value_unsafe();
      if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return static_cast<std::int64_t>(u);
      return std::nullopt;
    }
    default: return std::nullopt;
  }
}

inline std::optional<double> asNumber(const simdjson::dom::element& v) {
  switch (v.type()) {
    case simdjson::dom::element_type::DOUBLE: return v.get_double().value_unsafe();
    case simdjson::dom::element_type::INT64: return static_cast<double>(v.get_int64().value_unsafe());
    case simdjson::dom::element_type::UINT64: return static_cast<double>(v.get_uint64().value_unsafe());
    default: return std::nullopt;
  }
}

}  // namespace dom_members

// The N members an object may have that matter, by key: `keyOf` gives a key's index or -1, and
// `names` the text of each index for failures.
template <std::size_t N, typename Place>
class DomMembers {
 public:
  template <typename KeyOf>
  DomMembers(const simdjson::dom::object& object, KeyOf keyOf, const std::string_view* names, const Place& place)
      : names_(names), at_(&place) {
    for (const simdjson::dom::key_value_pair m : object) {
      const int k = keyOf(m.key);
      if (k < 0) continue;
      values_[std::size_t(k)] = m.value;
      present_[std::size_t(k)] = true;
    }
  }

  bool has(std::size_t k) const { return present_[k]; }
  // Sent and not null.
  bool hasValue(std::size_t k) const { return present_[k] && !values_[k].is_null(); }

  const simdjson::dom::element& required(std::size_t k) const {
    if (!present_[k]) fail(k, dom_members::kMissing);
    return values_[k];
  }
  bool boolean(std::size_t k) const {
    const simdjson::dom::element& v = required(k);
    if (!v.is_bool()) fail(k, dom_members::kNotBoolean);
    return v.get_bool().value_unsafe();
  }
  // A boolean that may be missing or null, then false.
  bool flag(std::size_t k) const {
    if (!hasValue(k)) return false;
    if (!values_[k].is_bool()) fail(k, dom_members::kNotBoolean);
    return values_[k].get_bool().value_unsafe();
  }
  std::int64_t integer(std::size_t k) const {
    const auto value = dom_members::asInteger(required(k));
    if (!value) fail(k, dom_members::kNotInteger);
    return *value;
  }
  double number(std::size_t k) const {
    const auto value = dom_members::asNumber(required(k));
    if (!value) fail(k, dom_members::kNotNumber);
    return *value;
  }
  // A number that may be missing or null, then nothing.
  std::optional<double> optionalNumber(std::size_t k) const {
    if (!hasValue(k)) return std::nullopt;
    return number(k);
  }
  std::string_view text(std::size_t k) const {
    const simdjson::dom::element& v = required(k);
    if (!v.is_string()) fail(k, dom_members::kNotText);
    return v.get_string().value_unsafe();
  }
  simdjson::dom::array list(std::size_t k, const char* what = dom_members::kNotList) const {
    const simdjson::dom::element& v = required(k);
    if (!v.is_array()) fail(k, what);
    return v.get_array().value_unsafe();
  }
  void integers(std::size_t k, std::vector<std::int64_t>& out) const {
    const simdjson::dom::array items = list(k, dom_members::kNotIntegers);
    out.clear();
    for (const simdjson::dom::element item : items) {
      const auto value = dom_members::asInteger(item);
      if (!value) fail(k, dom_members::kNotIntegers);
      out.push_back(*value);
    }
  }

 private:
  [[noreturn]] void fail(std::size_t k, const char* what) const { at_->fail(names_[k], what); }

  std::array<simdjson::dom::element, N> values_;
  std::array<bool, N> present_{};
  const std::string_view* names_;
  const Place* at_;
};
