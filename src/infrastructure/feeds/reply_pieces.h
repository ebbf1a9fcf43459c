#pragma once
// A long reply cut into pieces between the items of its one long collection (the servers of a
// servers reply, the servers of a spot-auction snapshot), so that both cores parse and read
// pieces at once (two_threads::take). Each piece is made a JSON text of its own: the first keeps
// the reply's start, the last its end, and the collection's opening (`head`) and closing (`tail`)
// are put around the rest. Where the cuts go is only a guess from the bytes; a cut anywhere but
// between two items of that collection leaves a piece that is not JSON or that does not read as
// its feed expects, which each feed checks, and the reply is then read whole.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace reply_pieces {

// Replies shorter than this are read whole: a second thread does not pay for itself.
inline constexpr std::size_t kPiecesFrom = std::size_t(4) << 20;
// About the size of a piece; pieces go to whichever core is free.
inline constexpr std::size_t kPieceBytes = std::size_t(4) << 20;

struct Cut {
  std::size_t end;        // the piece before ends at the reply's byte `end`
  std::size_t nextBegin;  // the piece after starts at byte `nextBegin`
};

// Cuts where `between` is found, searching from evenly spaced points past `from`. `between` is the
// end of one item, the comma between items, and the start of the next: the comma is left out,
// what is before it ends the piece before, what is after it begins the next. None for a reply
// shorter than kPiecesFrom.
std::vector<Cut> find(std::string_view reply, std::size_t from, std::string_view between);

// Whether the reply's bytes before `at` leave exactly one object open, after white space at
// most, outside any text: a key starting at `at` is then a member of the reply's own object.
bool atTopOfObject(std::string_view reply, std::size_t at);

struct Piece {
  std::string_view head, body, tail;
  // The piece's text, written into `buffer` with room past its end for simdjson, which reads a
  // little beyond the text.
  std::string_view writeInto(std::string& buffer) const;
};
// Piece `index` of the cuts.size() + 1 pieces the cuts make.
Piece piece(std::string_view reply, const std::vector<Cut>& cuts, std::size_t index, std::string_view head,
            std::string_view tail);

}  // namespace reply_pieces
