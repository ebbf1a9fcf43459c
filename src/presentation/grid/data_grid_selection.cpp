// DataGrid's current cell, the picked rows of a multi-selection, the marked row, and what
// Ctrl+C copies of them.

#include "presentation/grid/data_grid.h"

#include "presentation/grid/data_grid_parts.h"
#include "presentation/grid/grid_csv.h"
#include "presentation/grid/grid_table_model.h"
#include "presentation/grid/grid_table_view.h"

#include <QClipboard>
#include <QGuiApplication>
#include <algorithm>

using data_grid_parts::callHandler;
using data_grid_parts::kMiddle;

namespace {

// A cell as the clipboard gets it: as shown, with a text guarded as the CSV export guards it.
QString copiedCell(const GridStore& store, std::size_t row, int column) {
  const QString& shown = store.display(row, column);
  // A text of "-5" in a column that is not a number column is copied as "'-5"; in a number column,
  // -5 is copied exactly as shown, without the apostrophe.
  return !store.data(column).isNumber() && store.value(row, column).isText() ? grid_csv::formulaGuarded(shown) : shown;
}

}  // namespace

// Cell mode gives just the current cell, without titles. The row modes give a title line and then
// one line per row, over the visible columns. The result is empty only when there is nothing to
// copy: an empty cell still yields a line end.
QString DataGrid::copyText() const {
  const int current = currentRow();
  const GridStore& store = model_->store();
  if (selectingMode_ == GridSelectingMode::Cell) {
    const int column = views_[kMiddle]->currentIndex().column();
    const int r = model_->storeRow(current);
    if (r < 0 || column < 0) return {};
    return grid_csv::tabSeparated({}, {{copiedCell(store, static_cast<std::size_t>(r), column)}});
  }
  std::vector<int> rows;  // shown rows
  if (mode_ == GridSelectionMode::Multi && !selected_.empty()) {
    // selected_ holds store rows in the order they were picked. Rows hidden by the filters map to
    // a negative shown row and are dropped, and the sort restores screen order: picks shown at 7
    // and then 2 are copied as 2, 7.
    for (const auto r : selected_)
      if (const int shown = model_->shownRow(static_cast<int>(r)); shown >= 0) rows.push_back(shown);
    std::sort(rows.begin(), rows.end());
  } else if (current >= 0) {
    rows.push_back(current);
  }
  // When every picked row is filtered out, nothing is copied; the current row does not step in for
  // them.
  if (rows.empty()) return {};
  const std::vector<int> columns = visibleLogical();
  QStringList titles;
  for (const int c : columns) titles << columns_[static_cast<std::size_t>(c)].title;
  std::vector<QStringList> cells;
  for (const int shown : rows) {
    const auto r = static_cast<std::size_t>(model_->storeRow(shown));
    QStringList line;
    for (const int c : columns) line << copiedCell(store, r, c);
    cells.push_back(std::move(line));
  }
  return grid_csv::tabSeparated(titles, cells);
}

// Follows the same branches as copyText() without building any text, so a change to what can be
// copied has to be made in both.
bool DataGrid::canCopy() const {
  const int current = currentRow();
  if (selectingMode_ == GridSelectingMode::Cell)
    return model_->storeRow(current) >= 0 && views_[kMiddle]->currentIndex().column() >= 0;
  if (mode_ == GridSelectionMode::Multi && !selected_.empty()) {
    // Stops at the first picked row the filters let through.
    for (const auto r : selected_)
      if (model_->shownRow(static_cast<int>(r)) >= 0) return true;
    return false;
  }
  return current >= 0;
}

void DataGrid::copyToClipboard() const {
  // With nothing to copy, the clipboard keeps what it held.
  const QString text = copyText();
  if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
}

// The emptied selection is handed to the model as well, which keeps its own record for painting.
// onSelectionChanged is not called from here.
void DataGrid::resetCurrentState() {
  views_[kMiddle]->selectionModel()->clearCurrentIndex();
  model_->setCurrentShownRow(-1);
  selected_.clear();
  model_->setSelectedStoreRows(selected_);
}

int DataGrid::currentRow() const {
  const QModelIndex index = views_[kMiddle]->selectionModel()->currentIndex();
  return index.isValid() ? index.row() : -1;
}

void DataGrid::setCurrentCell(int row, const QString& field) {
  const int c = logicalIndex(field);
  if (c < 0 || row < 0 || row >= model_->rowCount()) return;
  // NoUpdate moves the current index and leaves the selection model's own selection alone; the
  // picked rows live in selected_.
  views_[kMiddle]->selectionModel()->setCurrentIndex(model_->index(row, c), QItemSelectionModel::NoUpdate);
}

std::vector<GridRow> DataGrid::selectedRows() const {
  std::vector<GridRow> out;
  out.reserve(selected_.size());
  for (const auto r : selected_) out.push_back(model_->store().row(r));
  return out;
}

void DataGrid::refreshRowColours() { model_->refreshRowColours(); }

// The mark is stored as a store row, so it stays with its record when the shown order changes.
void DataGrid::markRow(int shownRow) { model_->setMarkedStoreRow(model_->storeRow(shownRow)); }
void DataGrid::clearMarkedRow() { model_->setMarkedStoreRow(-1); }
int DataGrid::markedRow() const { return model_->shownRow(model_->markedStoreRow()); }

void DataGrid::toggleSelected(std::uint32_t storeRow) {
  const auto it = std::find(selected_.begin(), selected_.end(), storeRow);
  if (it != selected_.end()) selected_.erase(it);
  else selected_.push_back(storeRow);
}

// The handler comes last because it may delete the grid: no member may be touched after it. The
// rows it gets are a separate vector, not selected_ itself.
void DataGrid::reportSelection() {
  model_->setSelectedStoreRows(selected_);
  callHandler(handlers_.onSelectionChanged, selectedRows());
}

void DataGrid::onRowClicked(int row, Qt::KeyboardModifiers modifiers, bool onCurrent) {
  const int storeRow = model_->storeRow(row);
  if (storeRow < 0) return;
  if (mode_ == GridSelectionMode::Single) {
    if (onCurrent) callHandler(handlers_.onSelected, shownRow(row));
    return;
  }
  // Without a current row there is no anchor, and a Shift click toggles the row like a plain one.
  const int anchor = currentRow();
  if ((modifiers & Qt::ShiftModifier) && anchor >= 0) {
    // The range from the current cell's row to the clicked row becomes the selection.
    selected_.clear();
    const int step = row >= anchor ? 1 : -1;
    // The end test follows the push, so both ends are included and a click on the anchor itself
    // picks one row. From anchor 5 to row 3 the picks are 5, 4, 3.
    for (int r = anchor;; r += step) {
      selected_.push_back(static_cast<std::uint32_t>(model_->storeRow(r)));
      if (r == row) break;
    }
  } else {
    toggleSelected(static_cast<std::uint32_t>(storeRow));
  }
  reportSelection();
}
