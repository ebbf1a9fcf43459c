#pragma once
// The columns of the Flash bid grid, in display order; the command line lists the auction with them too.

#include "domain/entities/grid_column.h"

#include <vector>

namespace flashbid_columns {

std::vector<GridColumn> all();

}  // namespace flashbid_columns
