/*
 * Picks the rows to show and puts them in order, handing around row indices and leaving the store
 * alone. Both functions work through a column's ids, which lead from a row to its entry in the
 * column's pool: filterRows gets one mask per condition and column and looks each row up in it,
 * and sortRows reads a rank the same way. The indices from filterRows can go straight to sortRows,
 * which reorders them in place.
 */
#include "presentation/grid/grid_query.h"

#include <numeric>

namespace grid_query {

std::vector<std::uint32_t> filterRows(const GridStore& store, const std::vector<GridFilterCondition>& conditions,
                                      const std::vector<int>& allColumnsScope) {
  const std::size_t n = store.rowCount();
  std::vector<std::uint32_t> out;
  if (conditions.empty()) {
    out.resize(n);
    std::iota(out.begin(), out.end(), 0u);
    return out;
  }
  std::vector<std::uint8_t> keep(n, 1);
  for (const auto& condition : conditions) {
    if (condition.column == GridFilterCondition::kAllColumns) {
      // An empty scope leaves this mask all zero, so an all-columns condition then drops every
      // row.
      std::vector<std::uint8_t> any(n, 0);
      for (const int col : allColumnsScope) {
        const auto& data = store.data(col);
        const auto mask = data.matchMask(condition);
        const auto& ids = data.ids();
        for (std::size_t r = 0; r < n; ++r) any[r] |= mask[ids[r]];
      }
      for (std::size_t r = 0; r < n; ++r) keep[r] &= any[r];
    } else {
      const int col = store.columnIndex(condition.column);
      if (col < 0) continue;
      const auto& data = store.data(col);
      const auto mask = data.matchMask(condition);
      const auto& ids = data.ids();
      for (std::size_t r = 0; r < n; ++r) keep[r] &= mask[ids[r]];
    }
  }
  out.reserve(n);
  for (std::size_t r = 0; r < n; ++r)
    if (keep[r]) out.push_back(static_cast<std::uint32_t>(r));
  return out;
}

void sortRows(const GridStore& store, std::vector<std::uint32_t>& rows, int column, bool ascending) {
  if (column < 0 || column >= store.columnCount() || rows.size() < 2) return;
  const auto& data = store.data(column);
  const auto& ranks = data.sortRanks();
  const auto& ids = data.ids();
  // Counting sort on the ranks: linear, and stable by construction.
  std::vector<std::uint32_t> start(ranks.size() + 1, 0);
  // Counts go one slot up, so the running totals turn start[k] into the first place of rank k.
  for (const auto r : rows) ++start[ranks[ids[r]] + 1];
  if (ascending) {
    for (std::size_t k = 1; k < start.size(); ++k) start[k] += start[k - 1];
  } else {
    // Highest rank first: bucket k starts after every bucket above it.
    std::uint32_t total = 0;
    // Ranks 0, 1 and 2 with counts 2, 1 and 3 end up with starts 4, 3 and 0 after the shift.
    for (std::size_t k = start.size() - 1; k > 0; --k) {
      const std::uint32_t count = start[k];
      start[k] = total;
      total += count;
    }
    // Shift so that start[rank] is the bucket start, as in the ascending case.
    for (std::size_t k = 0; k + 1 < start.size(); ++k) start[k] = start[k + 1];
  }
  std::vector<std::uint32_t> sorted(rows.size());
  // Taking rows in their present order is what keeps equal ranks stable.
  for (const auto r : rows) sorted[start[ranks[ids[r]]]++] = r;
  rows.swap(sorted);
}

}  // namespace grid_query
