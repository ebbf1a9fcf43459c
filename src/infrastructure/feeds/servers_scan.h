#pragma once
// What the record reader and the reader of the JSON texts cut out of a servers reply share:
// texts and keys found where they lie in the reply, and the nesting limit. Only for the
// servers feed's own files.

#include "infrastructure/feeds/servers_records.h"

#include <cstdint>
#include <cstring>
#include <simdjson.h>
#include <string_view>

namespace servers_records::scan {

// Keys and texts are read where they lie in the reply: the parser leaves at least 64 spare
// bytes after the reply, so reading a word past a key or text stays inside its buffers.
[[gnu::always_inline]] inline std::uint64_t word(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// Bit 7 of each byte of `w` that equals `c`. Only the lowest set bit is exact, which is all
// the scans below use.
[[gnu::always_inline]] inline std::uint64_t bytesEqual(std::uint64_t w, char c) {
  const std::uint64_t x = w ^ (0x0101010101010101ULL * static_cast<std::uint8_t>(c));
  return (x - 0x0101010101010101ULL) & ~x & 0x8080808080808080ULL;
}

// The length of the text starting at `p` up to its closing quote, or npos when a backslash
// comes first (an escaped text, decoded by the parser instead).
[[gnu::always_inline]] inline std::size_t plainTextLength(const char* p) {
  for (std::size_t at = 0;; at += 8) {
    const std::uint64_t w = word(p + at);
    const std::uint64_t quote = bytesEqual(w, '"');
    const std::uint64_t backslash = bytesEqual(w, '\\');
    if (quote | backslash) {
      const std::uint64_t first = (quote | backslash) & (~(quote | backslash) + 1);
      return (first & backslash) ? std::string_view::npos : at + static_cast<std::size_t>(__builtin_ctzll(first)) / 8;
    }
  }
}

// The key of a field, read where it lies in the reply; only one written with escapes is
// decoded (`decoded` tells which).
[[gnu::always_inline]] inline std::string_view fieldKey(simdjson::ondemand::field& field, bool& decoded) {
  const char* start = field.key().raw();
  const std::size_t length = plainTextLength(start);
  decoded = length == std::string_view::npos;
  if (decoded) return field.unescaped_key().value();
  return {start, length};
}

inline simdjson::ondemand::field fieldOf(simdjson::simdjson_result<simdjson::ondemand::field> result) {
  simdjson::ondemand::field field;
  if (const auto error = std::move(result).get(field)) throw simdjson::simdjson_error(error);
  return field;
}

inline void checkDepth(int depth) {
  if (depth >= kMaxDepth) throw NotJson();
}

// A text, number or literal as sent; a list or object is walked and checked, its text kept.
Sent readWalked(simdjson::ondemand::value value, int depth);

}  // namespace servers_records::scan
