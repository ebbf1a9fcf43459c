#pragma once
// Which rows a grid shows and in what order: filter conditions and one sorted column applied
// to the row indices of a store. The store itself is never reordered.

#include "domain/entities/grid_filter_condition.h"
#include "presentation/grid/grid_store.h"

#include <cstdint>
#include <vector>

namespace grid_query {

// Indices of the rows that every condition matches, ascending. A condition on one column tests
// that column (a column the grid does not have is ignored); an all-columns condition matches
// when any of `allColumnsScope` (the visible columns) matches.
std::vector<std::uint32_t> filterRows(const GridStore& store, const std::vector<GridFilterCondition>& conditions,
                                      const std::vector<int>& allColumnsScope);

// Stable: rows with equal keys keep their relative order in both directions.
void sortRows(const GridStore& store, std::vector<std::uint32_t>& rows, int column, bool ascending);

}  // namespace grid_query
