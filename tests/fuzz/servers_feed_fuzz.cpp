// Any bytes as a servers reply: the program's fast reader must read them exactly as the plain
// mapping of the tests does (the same rows, cells, error rows and failures), and neither may
// crash, leak or touch memory it does not own.

#include "infrastructure/feeds/servers_feed.h"
#include "support/servers_reference.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // One feed for every input, as the repository keeps one for every reload.
  static ServersFeed feed;
  const std::string_view reply(reinterpret_cast<const char*>(data), size);
  const auto& hashrates = servers_reference::sampleHashrates();
  const servers_reference::FeedOutcome plain = servers_reference::plainRows(reply, 0.0412, hashrates);
  if (plain.unjudged) return 0;
  const servers_reference::FeedOutcome fast = servers_reference::fastRows(feed, reply, 0.0412, hashrates);
  const std::string difference = servers_reference::firstDifference(fast, plain);
  if (!difference.empty()) {
    std::fprintf(stderr, "The fast reader and the plain mapping differ: %s\n", difference.c_str());
    std::abort();
  }
  return 0;
}
