#pragma once
// Where a long servers reply is cut into pieces (see reply_pieces.h): between two records of its
// "all_servers" list, which must be a member of the reply's own object near its start. Pieces
// after the first begin with {"all_servers":[ and all but the last end with ]}.

#include "infrastructure/feeds/reply_pieces.h"

#include <string_view>
#include <vector>

namespace servers_reply_split {

inline constexpr std::string_view kHead = R"({"all_servers":[)";
inline constexpr std::string_view kTail = "]}";

// The cuts; none when the reply is short or its list is not found at the top of its object.
std::vector<reply_pieces::Cut> find(std::string_view reply);

}  // namespace servers_reply_split
