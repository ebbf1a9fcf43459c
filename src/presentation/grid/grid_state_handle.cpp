/*
 * Forwards a screen's calls to the grid through a QPointer, which turns null when the grid is
 * destroyed. Each method tests that pointer at the moment of the call and otherwise falls back to
 * doing nothing or to an empty answer. The methods are const because they leave the handle itself
 * unchanged, though many of them change the grid.
 */
#include "presentation/grid/grid_state_handle.h"

#include "presentation/grid/grid_table_model.h"

// A plain function and not a coroutine: its body runs in full during the call, and only the task
// it returns may wait. Without a grid the column list stays empty.
QCoro::Task<GridStore> GridStateHandle::prepareRows(std::vector<GridRow> rows) const {
  // The columns are copied before anything waits, so the grid may go away meanwhile.
  std::vector<GridColumn> columns;
  if (grid_) {
    const auto& store = grid_->model()->store();
    for (int c = 0; c < store.columnCount(); ++c) columns.push_back(store.column(c));
  }
  // Called on the class, not on grid_, so no grid object is needed here.
  return DataGrid::prepareRows(std::move(columns), std::move(rows));
}

// The store is moved from only when there is a grid; otherwise the caller's object is left as it
// was.
void GridStateHandle::appendRows(GridStore&& prepared) const {
  if (grid_) grid_->appendRows(std::move(prepared));
}
void GridStateHandle::appendRows(const std::vector<GridRow>& rows) const {
  if (grid_) grid_->appendRows(rows);
}
void GridStateHandle::appendRows(GridTable&& table) const {
  if (grid_) grid_->appendRows(std::move(table));
}
void GridStateHandle::clearRows() const {
  if (grid_) grid_->clearRows();
}
int GridStateHandle::rowCount() const { return grid_ ? grid_->shownRowCount() : 0; }
// The index counts shown rows, the ones rowCount() covers, and not rows of the store.
GridRow GridStateHandle::row(int shownRow) const { return grid_ ? grid_->shownRow(shownRow) : GridRow(); }

void GridStateHandle::setShowLoading(bool show) const {
  if (grid_) grid_->setShowLoading(show);
}
void GridStateHandle::setSelectingMode(GridSelectingMode mode) const {
  if (grid_) grid_->setSelectingMode(mode);
}
void GridStateHandle::setShowColumnFilter(bool show) const {
  if (grid_) grid_->setShowColumnFilter(show);
}

void GridStateHandle::sortAscending(const QString& field) const {
  if (grid_) grid_->sortAscending(field);
}
void GridStateHandle::sortDescending(const QString& field) const {
  if (grid_) grid_->sortDescending(field);
}
std::optional<GridSortState> GridStateHandle::sortedColumn() const {
  return grid_ ? grid_->sortedColumn() : std::nullopt;
}

void GridStateHandle::setFilters(std::vector<GridFilterCondition> conditions) const {
  if (grid_) grid_->setFilters(std::move(conditions));
}
// An empty list can mean no filters or no grid; ask isValid() where the difference matters, such
// as before saving.
std::vector<GridFilterCondition> GridStateHandle::filters() const {
  return grid_ ? grid_->filters() : std::vector<GridFilterCondition>{};
}

void GridStateHandle::hideColumn(const QString& field, bool hide) const {
  if (grid_) grid_->hideColumn(field, hide);
}
void GridStateHandle::hideColumns(const QStringList& fields, bool hide) const {
  // Goes through hideColumn for each field, so the grid is tested anew every time.
  for (const auto& f : fields) hideColumn(f, hide);
}
// False also when the grid is gone.
bool GridStateHandle::moveColumn(const QString& field, const QString& target) const {
  return grid_ && grid_->moveColumn(field, target);
}
// -1 stands for a grid that is gone, so check it before using the result as a width.
int GridStateHandle::columnWidth(const QString& field) const { return grid_ ? grid_->columnWidth(field) : -1; }
void GridStateHandle::setColumnWidth(const QString& field, int width) const {
  if (grid_) grid_->setColumnWidth(field, width);
}
std::vector<GridColumn> GridStateHandle::visibleColumns() const {
  return grid_ ? grid_->visibleColumns() : std::vector<GridColumn>{};
}

void GridStateHandle::resetCurrentState() const {
  if (grid_) grid_->resetCurrentState();
}
std::vector<GridRow> GridStateHandle::selectedRows() const {
  return grid_ ? grid_->selectedRows() : std::vector<GridRow>{};
}
void GridStateHandle::refreshRowColours() const {
  if (grid_) grid_->refreshRowColours();
}
