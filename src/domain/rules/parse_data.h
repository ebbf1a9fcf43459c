#pragma once
// The owner and the active flag written in the bids text of a Flash bid row, for its colour.

#include <QString>
#include <optional>

struct ParsedData {
  std::optional<QString> owner;
  bool active = false;

  bool operator==(const ParsedData&) const = default;
};

namespace utils {

// Reads "Key: value" pieces separated by "|" (brackets ignored; a piece with more or fewer than
// one ":" is skipped; a later key replaces an earlier one): `owner` is the value of "Owner" and
// `active` whether that of "Active" is "true" in any case. In a text of several bids the pieces
// where two bids meet hold two colons, so the last bid written decides. None for no text.
// Cheap: it runs for every row each time the grid paints its colours.
std::optional<ParsedData> parseData(const std::optional<QString>& text);

}  // namespace utils
