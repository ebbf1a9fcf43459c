#include "infrastructure/feeds/servers_reply_split.h"

namespace servers_reply_split {

namespace {

constexpr std::string_view kListKey = R"("all_servers":[)";
// The members sent before the list ("status") are short; a list further in is read whole.
constexpr std::size_t kLongestHead = 4096;

}  // namespace

std::vector<reply_pieces::Cut> find(std::string_view reply) {
  if (reply.size() < reply_pieces::kPiecesFrom) return {};
  const std::size_t key = reply.substr(0, kLongestHead).find(kListKey);
  if (key == std::string_view::npos || !reply_pieces::atTopOfObject(reply, key)) return {};
  return reply_pieces::find(reply, key + kListKey.size(), R"(},{")");
}

}  // namespace servers_reply_split
