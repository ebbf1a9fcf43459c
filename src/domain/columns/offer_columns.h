#pragma once
// The columns of the lending grids: the market's, and the user's offers' (the market's and more).

#include "domain/entities/grid_column.h"

#include <vector>

namespace offer_columns {

std::vector<GridColumn> market();
std::vector<GridColumn> userOffers();

}  // namespace offer_columns
