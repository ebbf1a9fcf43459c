/*
 * Splits a long JSON reply at commas and rebuilds each slice as a text of its own. The cuts from
 * find go to piece, whose views writeInto joins in a buffer; atTopOfObject separately scans from
 * the reply's start to judge a position.
 */
#include "infrastructure/feeds/reply_pieces.h"

#include <simdjson.h>
#include <string.h>

namespace reply_pieces {

std::vector<Cut> find(std::string_view reply, std::size_t from, std::string_view between) {
  std::vector<Cut> cuts;
  const std::size_t comma = between.find(',');
  if (reply.size() < kPiecesFrom || comma == std::string_view::npos) return cuts;
  // Rounded up: 9 MiB gives 3 pieces and a step of 3 MiB, so searches start at 3 and 6 MiB.
  const std::size_t pieces = (reply.size() + kPieceBytes - 1) / kPieceBytes;
  const std::size_t step = reply.size() / pieces;
  for (std::size_t next = step; next + between.size() < reply.size(); next += step) {
    // A long item can put the last cut past this point; skipping it keeps cuts in rising order.
    if (next < from) continue;
    const void* found = memmem(reply.data() + next, reply.size() - next, between.data(), between.size());
    if (!found) break;
    const auto at = static_cast<std::size_t>(static_cast<const char*>(found) - reply.data());
    // With "},{" found at byte 100, the piece before ends at 101 and the next begins at 102.
    cuts.push_back(Cut{at + comma, at + comma + 1});
    from = at + comma + 1;
  }
  return cuts;
}

bool atTopOfObject(std::string_view reply, std::size_t at) {
  int depth = 0;
  bool inText = false;
  bool escaped = false;
  for (std::size_t i = 0; i < at && i < reply.size(); ++i) {
    const char c = reply[i];
    if (depth == 0 && c != '{' && c != ' ' && c != '\n' && c != '\r' && c != '\t') return false;
    if (inText) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') inText = false;
      continue;
    }
    switch (c) {
      case '"': inText = true; break;
      case '{':
      case '[': ++depth; break;
      case '}':
      case ']':
        // Back at depth 0 the outer object has closed, so nothing later can be its member.
        if (--depth < 1) return false;
        break;
      default: break;
    }
  }
  return !inText && depth == 1;
}

std::string_view Piece::writeInto(std::string& buffer) const {
  buffer.clear();
  buffer.reserve(head.size() + body.size() + tail.size() + simdjson::SIMDJSON_PADDING);
  buffer.append(head).append(body).append(tail);
  // The view points into the buffer and lasts only until that changes.
  return buffer;
}

Piece piece(std::string_view reply, const std::vector<Cut>& cuts, std::size_t index, std::string_view head,
            std::string_view tail) {
  // Without cuts, index 0 spans the whole reply, with neither head nor tail.
  const std::size_t begin = index == 0 ? 0 : cuts[index - 1].nextBegin;
  const std::size_t end = index < cuts.size() ? cuts[index].end : reply.size();
  return Piece{index == 0 ? std::string_view() : head, reply.substr(begin, end - begin),
               index < cuts.size() ? tail : std::string_view()};
}

}  // namespace reply_pieces
