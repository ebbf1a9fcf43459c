#pragma once
// The columns of the servers grid, in display order; the command line lists servers with them too.

#include "domain/entities/grid_column.h"

#include <vector>

namespace server_columns {

std::vector<GridColumn> all();

}  // namespace server_columns
