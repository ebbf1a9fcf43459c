#pragma once
// The servers feed twice over: the program's fast reader (simdjson, on every core, rows built
// column by column) and a plain mapping of the reply into rows written with Boost.JSON straight
// from the description of the row fields. The two must give the same rows, cells (kind and
// value), error rows and failures for any reply.

#include "domain/entities/grid_row.h"
#include "domain/entities/market_values.h"

#include <string>
#include <string_view>
#include <vector>

class ServersFeed;

namespace servers_reference {

// What reading one servers reply gives: its rows, or the failure as fetching the rows raises it
// (a failure of the reply itself carries the "Failed to fetch servers: " prefix).
struct FeedOutcome {
  std::vector<GridRow> rows;
  std::string failure;  // empty when there are rows
  // The plain mapping cannot read the reply: Boost.JSON refuses an exponent past 32 bits
  // ("1e99999999999"), which is valid JSON. Such replies are left out of comparisons.
  bool unjudged = false;
};

// The plain mapping.
FeedOutcome plainRows(std::string_view reply, double ormixUsd, const HashrateData& hashrates);

// The program's reader, called as fetching the rows calls it. `feed` may be reused across calls,
// as the repository reuses its feed.
FeedOutcome fastRows(ServersFeed& feed, std::string_view reply, double ormixUsd, const HashrateData& hashrates);

// The first difference between two outcomes, in words; empty when they are the same. Cells are
// the same when they have the same kind and the same value (doubles bit for bit, so NaN
// matches NaN and -0.0 differs from 0.0).
std::string firstDifference(const FeedOutcome& fast, const FeedOutcome& plain);

// Estimates for a few GPU and CPU models, including those of the demo marketplace.
const HashrateData& sampleHashrates();

}  // namespace servers_reference
