#pragma once
// The two forms a listing is written in: an aligned table for people, JSON Lines for scripts.

#include "cli/listing.h"

#include <cstdio>
#include <string>
#include <vector>

namespace cli {

// A header of field names, then one line per row; number columns right-aligned in the grid's
// number patterns. Control characters in cells are dropped, so a text from the marketplace cannot
// steer the terminal.
std::string tableText(const Listing& listing, const std::vector<std::size_t>& rows);

// One JSON object per row and line, keys in column order, numbers as sent (the shortest text that
// reads back as the same number), absent cells as null.
std::string jsonLine(const Listing& listing, std::size_t row);

// Writes the rows in either form to `out`; false when the output could not be written.
bool writeListing(const Listing& listing, const std::vector<std::size_t>& rows, bool json, std::FILE* out);

}  // namespace cli
