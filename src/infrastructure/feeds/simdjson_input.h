#pragma once
// Handing a reply's bytes to simdjson, which reads a little past the end of the text: replies
// are received with room for that, and anything else is copied once.

#include <QByteArray>
#include <cstddef>
#include <simdjson.h>

namespace simdjson_input {

// Nested as deep as the general JSON reader allows, and no deeper.
inline constexpr std::size_t kMaxDepth = 32;

// Whether the bytes lack simdjson's padding after their end, so that it must read a copy.
inline bool needsCopy(const QByteArray& bytes) {
  return static_cast<std::size_t>(bytes.capacity()) < static_cast<std::size_t>(bytes.size()) + simdjson::SIMDJSON_PADDING;
}

// A document parser of the feeds' depth.
struct DomParser {
  simdjson::dom::parser parser;

  DomParser() {
    if (parser.allocate(0, kMaxDepth) != simdjson::SUCCESS) throw std::bad_alloc();
  }

  // The reply as a document, read in place when it has room.
  simdjson::error_code parse(const QByteArray& bytes, simdjson::dom::element& document) {
    return parser.parse(bytes.constData(), static_cast<std::size_t>(bytes.size()), needsCopy(bytes)).get(document);
  }
};

}  // namespace simdjson_input
