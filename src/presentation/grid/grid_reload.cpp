/*
 * Awaits the new rows between beginLoading and endLoading and swaps them in, checking a QPointer
 * after the wait because the grid may be destroyed during it.
 */
#include "presentation/grid/grid_reload.h"

#include "infrastructure/services/error_text.h"
#include "presentation/grid/data_grid.h"

#include <QPointer>

namespace grid_reload {

QCoro::Task<void> replaceRows(DataGrid* grid, QCoro::Task<GridTable> rows, std::function<void(const QString&)> failed,
                              std::function<void()> after) {
  QPointer<DataGrid> alive(grid);
  grid->beginLoading();
  std::exception_ptr error;
  try {
    // A throw here skips the clearing below, which is how the old rows survive.
    GridTable table = co_await std::move(rows);
    if (!alive) co_return;
    // The filter conditions stay and apply to the new rows.
    grid->clearRows();
    grid->appendRows(std::move(table));
  } catch (...) {
    error = std::current_exception();
  }
  if (!alive) co_return;
  if (error && failed) failed(errorText(error));
  if (after) after();
  grid->endLoading();
}

}  // namespace grid_reload
