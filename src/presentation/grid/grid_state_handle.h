#pragma once
// What a grid hands its screen once it has loaded: the operations a screen performs on the grid's
// rows, filters, sort and columns. A cheap value; after the grid is gone every call does nothing
// and every read gives an empty answer, so a screen that outlives its grid cannot crash on it.

#include "presentation/grid/data_grid.h"

#include <QPointer>

class GridStateHandle {
 public:
  GridStateHandle() = default;
  explicit GridStateHandle(DataGrid* grid) : grid_(grid) {}

  bool isValid() const { return !grid_.isNull(); }
  DataGrid* grid() const { return grid_.data(); }

  // Rows
  QCoro::Task<GridStore> prepareRows(std::vector<GridRow> rows) const;
  void appendRows(GridStore&& prepared) const;
  void appendRows(const std::vector<GridRow>& rows) const;
  void appendRows(GridTable&& table) const;
  void clearRows() const;
  int rowCount() const;  // rows that pass the filters
  GridRow row(int shownRow) const;

  // Look and modes
  void setShowLoading(bool show) const;
  void setSelectingMode(GridSelectingMode mode) const;
  void setShowColumnFilter(bool show) const;

  // Sort
  void sortAscending(const QString& field) const;
  void sortDescending(const QString& field) const;
  std::optional<GridSortState> sortedColumn() const;

  // Filters
  void setFilters(std::vector<GridFilterCondition> conditions) const;
  std::vector<GridFilterCondition> filters() const;

  // Columns
  void hideColumn(const QString& field, bool hide = true) const;
  void hideColumns(const QStringList& fields, bool hide = true) const;
  bool moveColumn(const QString& field, const QString& target) const;
  int columnWidth(const QString& field) const;
  void setColumnWidth(const QString& field, int width) const;
  std::vector<GridColumn> visibleColumns() const;

  // Current cell and selection
  void resetCurrentState() const;
  std::vector<GridRow> selectedRows() const;
  void refreshRowColours() const;

 private:
  QPointer<DataGrid> grid_;
};
