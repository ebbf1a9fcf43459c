#pragma once
// The columns of the orders grid, in display order; the command line lists orders with them too.

#include "domain/entities/grid_column.h"

#include <vector>

namespace order_columns {

std::vector<GridColumn> all();

}  // namespace order_columns
