#pragma once
// Made-up rows shaped like the servers feed (41 columns, two extra fields), for the grid gallery
// and the benchmarks (not part of the client). Deterministic for a given seed.

#include "domain/entities/grid_column.h"
#include "domain/entities/grid_row.h"

#include <vector>

namespace grid_sample_rows {

std::vector<GridColumn> serverColumns();
std::vector<GridRow> serverRows(int count, unsigned seed = 1);

}  // namespace grid_sample_rows
