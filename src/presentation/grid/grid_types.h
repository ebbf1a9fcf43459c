#pragma once
// Small value types shared by the DataGrid and the pages that hold one.

#include "domain/entities/grid_row.h"

#include <QColor>
#include <QPoint>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

// Single: a click on the current cell, or Enter, selects the current row; Escape selects none.
// Multi: a click toggles a row (also with Control), Shift+click selects a range.
enum class GridSelectionMode { Single, Multi };

// What the current position highlights: the whole row, the cell alone, or nothing.
enum class GridSelectingMode { Row, Cell, None };

enum class GridFrozen { None, Start, End };

struct GridSortState {
  QString field;
  bool ascending = true;
  bool operator==(const GridSortState& other) const = default;
};

struct GridSecondaryClick {
  GridRow row;
  int shownRow = -1;
  QPoint windowPosition;  // the pointer, in the coordinates of the grid's window
};

struct DataGridHandlers {
  // Single mode: the selected row, or nothing after Escape. Multi mode: nothing after Escape.
  std::function<void(std::optional<GridRow>)> onSelected;
  // Multi mode: the selected rows, in the order they were selected.
  std::function<void(const std::vector<GridRow>&)> onSelectionChanged;
  std::function<void(const GridSecondaryClick&)> onRowSecondaryTap;
  // The colour of a row; an invalid or fully transparent colour leaves the grid's own.
  std::function<QColor(const GridRow&)> rowColor;
};
