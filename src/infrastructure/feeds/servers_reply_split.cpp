#include "infrastructure/feeds/servers_reply_split.h"

#include <cstring>
#include <string.h>

namespace servers_reply_split {

namespace {

constexpr std::string_view kListKey = R"("all_servers":[)";
constexpr std::string_view kBetweenRecords = R"(},{")";
// The members sent before the list ("status") are short; a list further in is read whole.
constexpr std::size_t kLongestHead = 4096;

// Whether the text before `at` leaves one object open and nothing else: no list, no other
// object, no text. Then a key starting at `at` is a member of the reply's own object.
bool atTopOfObject(std::string_view reply, std::size_t at) {
  int depth = 0;
  bool inText = false;
  bool escaped = false;
  for (std::size_t i = 0; i < at; ++i) {
    const char c = reply[i];
    // The reply's object comes first, after white space at most.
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
        if (--depth < 1) return false;
        break;
      default: break;
    }
  }
  return !inText && depth == 1;
}

}  // namespace

std::vector<Cut> find(std::string_view reply) {
  std::vector<Cut> cuts;
  if (reply.size() < kSplitFrom) return cuts;
  const std::string_view head = reply.substr(0, kLongestHead);
  const std::size_t key = head.find(kListKey);
  if (key == std::string_view::npos || !atTopOfObject(reply, key)) return cuts;
  std::size_t from = key + kListKey.size();
  const std::size_t pieces = (reply.size() + kPieceBytes - 1) / kPieceBytes;
  const std::size_t step = reply.size() / pieces;
  for (std::size_t next = step; next + kBetweenRecords.size() < reply.size(); next += step) {
    if (next < from) continue;
    const void* found = memmem(reply.data() + next, reply.size() - next, kBetweenRecords.data(), kBetweenRecords.size());
    if (!found) break;
    const auto at = static_cast<std::size_t>(static_cast<const char*>(found) - reply.data());
    // The piece before ends with the record's "}", the next starts at the next record's "{".
    cuts.push_back(Cut{at + 1, at + 2});
    from = at + 2;
  }
  return cuts;
}

Piece piece(std::string_view reply, const std::vector<Cut>& cuts, std::size_t index) {
  const std::size_t begin = index == 0 ? 0 : cuts[index - 1].nextBegin;
  const std::size_t end = index < cuts.size() ? cuts[index].end : reply.size();
  return Piece{index == 0 ? std::string_view() : kHead, reply.substr(begin, end - begin), index < cuts.size() ? kTail : std::string_view()};
}

}  // namespace servers_reply_split
