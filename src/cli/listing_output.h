#pragma once
// The two forms a listing is written in: an aligned table for people, JSON Lines for scripts.

#include "cli/listing.h"

#include <cstdio>
#include <string>
#include <vector>

namespace cli {

// A header of field names, then one line per row; number columns right-aligned in the grid's
// number patterns. Control characters and bidirectional overrides in cells are shown as visible
// escapes (terminal_text::oneLine), so a text from the marketplace can neither steer the terminal
// nor break the table.
std::string tableText(const Listing& listing, const std::vector<std::size_t>& rows);

// One JSON object per row and line, keys in column order, numbers as sent (the shortest text that
// reads back as the same number), absent cells as null. Texts are as sent: the JSON writer escapes
// every C0 control character (ESC as \u001b, a line break as \n), so each row stays one line.
std::string jsonLine(const Listing& listing, std::size_t row);

// Writes the rows in either form to `out`; false when the output could not be written.
bool writeListing(const Listing& listing, const std::vector<std::size_t>& rows, bool json, std::FILE* out);

}  // namespace cli
