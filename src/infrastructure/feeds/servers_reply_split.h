#pragma once
// A long servers reply cut into pieces at records of its "all_servers" list, so that the pieces
// are parsed and read on all cores at once. Each piece is made a reply of its own:
//   the first:  the reply up to the end of a record, then "]}";
//   the middle: {"all_servers":[ then the records up to the next cut, then "]}";
//   the last:   {"all_servers":[ then the rest of the reply.
// Where the cuts are made is only a guess from the bytes ("},{\"" past a point); it is proven by
// reading: a cut anywhere but between two records of the reply's own list leaves a piece that is
// not JSON, a first piece whose last member is not that list, or a middle piece with members
// besides the list (see ServersFeed::read).

#include <cstddef>
#include <string_view>
#include <vector>

namespace servers_reply_split {

// Replies shorter than this are read whole: more threads do not pay for themselves.
inline constexpr std::size_t kSplitFrom = std::size_t(4) << 20;
// About the size of a piece; pieces go to whichever core is free, so a core that is slower or
// busy with something else takes fewer.
inline constexpr std::size_t kPieceBytes = std::size_t(4) << 20;
inline constexpr std::string_view kHead = R"({"all_servers":[)";
inline constexpr std::string_view kTail = "]}";

struct Cut {
  std::size_t end;        // the piece before ends at the reply's byte `end` (the record's "}")
  std::size_t nextBegin;  // the piece after starts at the next record's "{"
};

// Where to cut, in order; none when the reply is short or its list is not found at the top of
// the reply's object near its start.
std::vector<Cut> find(std::string_view reply);

// The text of piece `index` of the pieces the cuts make (cuts.size() + 1 of them).
struct Piece {
  std::string_view head, body, tail;
};
Piece piece(std::string_view reply, const std::vector<Cut>& cuts, std::size_t index);

}  // namespace servers_reply_split
