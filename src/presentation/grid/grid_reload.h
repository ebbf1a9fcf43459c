#pragma once
// The reload every feed grid does: the loading indicator while its rows are fetched, the new
// rows in place of the old ones, the old ones kept when the fetch fails. Two reloads may overlap;
// each replaces the rows when its own reply is in, so the later reply wins, and the indicator
// stays until the last one is done.

#include "domain/entities/grid_table.h"

#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

class DataGrid;

namespace grid_reload {

// Awaits `rows` (already started) and puts them into `grid`. A failure keeps the rows and is
// handed to `failed` as its text form. Then `after` runs (the saved sort, for instance). Nothing
// runs once the grid is gone, so the callbacks may hold the screen that owns it.
QCoro::Task<void> replaceRows(DataGrid* grid, QCoro::Task<GridTable> rows, std::function<void(const QString&)> failed,
                              std::function<void()> after);

}  // namespace grid_reload
