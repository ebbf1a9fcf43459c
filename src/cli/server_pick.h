#pragma once
// Picking the server to rent by criteria: among the free servers the query keeps (and with the
// number of GPUs asked for), the one with the lowest price a day in the order's currency; on a
// tie the higher rating, then the lower rig id.

#include "cli/row_query.h"
#include "domain/entities/grid_table.h"

#include <QString>
#include <optional>
#include <vector>

namespace cli {

struct PickRules {
  QString whereText;               // the query as typed, for the messages
  std::vector<Condition> where;    // parsed against the servers listing's columns
  std::optional<int> gpus;         // exactly this many GPUs
  QString currency;
  std::optional<double> spotBid;   // a spot order's bid a day; on demand when none
};

struct Pick {
  std::size_t row = 0;       // in the servers table
  double listedPrice = 0;    // a day in the currency: the on-demand price, or the spot minimum
  std::size_t matched = 0;   // the free servers the rules keep
};

// A server someone can rent now: said to be free, not one's own, taking rentals, listing the
// currency among its coins. Those the marketplace would refuse for sure are never picked.
bool freeToRent(const GridTable& servers, std::size_t row, const QString& currency);

// "2 free servers matching "QUERY" with 4 GPUs": the servers the rules kept, for the messages.
QString candidatesText(const PickRules& rules, std::size_t count);

// Throws a refusal (exit code 3) that echoes the query when nothing fits.
Pick pickCheapest(const GridTable& servers, const PickRules& rules);

}  // namespace cli
