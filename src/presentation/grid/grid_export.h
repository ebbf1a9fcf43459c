#pragma once
// "Export CSV…" of every grid: the shown rows and visible columns, after filters and sort,
// written as CSV a slice at a time so the window stays responsive, with a progress bar for long
// exports and the outcome told in a notice. Nothing half-written is ever left behind.

#include "presentation/grid/grid_csv.h"

#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

class DataGrid;

namespace grid_export {

struct Result {
  bool written = false;
  bool cancelled = false;
  QString error;  // why nothing was written; empty when written or cancelled
};

// Called between slices with the rows done and the total; returning false cancels the export.
using Progress = std::function<bool(std::size_t done, std::size_t total)>;

// Builds the CSV and writes it to `path` part by part as it goes; `path` itself changes only once
// the whole text is there. A file already at `path` is replaced only when `replaceExisting`;
// otherwise it is kept and the result says so.
QCoro::Task<Result> writeCsv(grid_csv::Builder builder, QString path, bool replaceExisting, Progress progress = {});

// The menu entry: asks where to save, exports with a progress bar that can cancel, and tells the
// outcome in a notice.
QCoro::Task<void> askAndExport(DataGrid* grid);

}  // namespace grid_export
