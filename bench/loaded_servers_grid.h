#pragma once
// The servers grid of the benchmarks: 50,000 generated server rows loaded into a DataGrid that
// is never shown, so what is measured is the work on the rows, not painting.

#include "grid_sample_rows.h"

#include "presentation/styles/grid_style.h"
#include "presentation/grid/data_grid.h"

namespace bench_support {

inline constexpr int kServerRows = 50000;

inline DataGrid& loadedServersGrid() {
  static DataGrid* grid = [] {
    auto* g = new DataGrid(grid_sample_rows::serverColumns(), {}, getGridConfig(false), GridSelectionMode::Single, {});
    g->appendRows(grid_sample_rows::serverRows(kServerRows));
    return g;
  }();
  return *grid;
}

}  // namespace bench_support
