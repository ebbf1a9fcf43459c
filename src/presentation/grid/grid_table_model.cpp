/*
 * Serves the cells of a grid store to the table views through a list of shown store rows, so a new
 * order or filter result needs just a new list. Two numberings meet here: views ask by shown row
 * and the current row is kept that way, while selection, mark and colours are kept by store row.
 * data() translates the row first, then answers by role. After the store's rows change,
 * storeChanged() resets the state kept per store row, and setShownRows() has to follow with
 * numbers that fit the new store.
 */
#include "presentation/grid/grid_table_model.h"

#include "presentation/elements/tooltip_text.h"

#include <QFont>

GridTableModel::GridTableModel(std::vector<GridColumn> columns, QObject* parent)
    : QAbstractTableModel(parent), store_(std::move(columns)) {}

int GridTableModel::rowCount(const QModelIndex& parent) const {
  // The table is flat: a valid parent would be a cell, and cells have no children.
  return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

int GridTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : store_.columnCount(); }

int GridTableModel::storeRow(int shownRow) const {
  // With shown_ = {4, 0, 2}, shown row 1 gives store row 0, and shown row 3 gives -1.
  return shownRow >= 0 && shownRow < static_cast<int>(shown_.size()) ? static_cast<int>(shown_[static_cast<std::size_t>(shownRow)]) : -1;
}

int GridTableModel::shownRow(int storeRow) const {
  // The index has the length the store had at the last setShownRows(), so a store row added since
  // then also gives -1.
  if (storeRow < 0 || storeRow >= static_cast<int>(shownIndex_.size())) return -1;
  return shownIndex_[static_cast<std::size_t>(storeRow)];
}

QVariant GridTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const int r = storeRow(index.row());
  if (r < 0) return {};
  const auto row = static_cast<std::size_t>(r);
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      return store_.display(row, index.column());
    case Qt::ToolTipRole: {
      // Cell texts come from the marketplace; a tooltip that looks like markup would be drawn as
      // markup (pictures fetched, links, layout), so such a text is escaped to show as sent.
      return tooltip_text::plain(store_.display(row, index.column()));
    }
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    case Qt::ForegroundRole:
      return config_.cellTextStyle.color;
    case LinkRole:
      // An invalid value marks a column without links; a link column with no address gives an
      // empty text instead.
      if (!store_.column(index.column()).link) return {};
      return store_.display(row, index.column());
    case IsCurrentRowRole:
      return index.row() == current_;
    case IsSelectedRole:
      return row < selected_.size() && selected_[row] != 0;
    case IsMarkedRole:
      return r == marked_;
    case RowColourRole: {
      if (!rowColour_) return {};
      // The colour caches are filled from this const method, one row at a time as cells are asked
      // for. The callback then runs once per row until the caches are cleared or the row count
      // changes.
      if (colours_.size() != store_.rowCount()) {
        colours_.assign(store_.rowCount(), 0);
        colourKnown_.assign(store_.rowCount(), 0);
      }
      if (!colourKnown_[row]) {
        const QColor c = rowColour_(store_.row(row));
        // Zero stands for "no colour", so an invalid colour and Qt::transparent (whose rgba is 0)
        // both leave the grid's own colour.
        colours_[row] = c.isValid() ? c.rgba() : 0;
        colourKnown_[row] = 1;
      }
      return colours_[row] == 0 ? QVariant() : QVariant(QColor::fromRgba(colours_[row]));
    }
    default:
      return {};
  }
}

QVariant GridTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= store_.columnCount()) return {};
  if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return store_.column(section).title;
  if (role == PickListRole) {
    const GridColumn& column = store_.column(section);
    if (column.kind == GridColumn::Kind::Select && column.pickListFilter) return column.items;
  }
  return {};
}

Qt::ItemFlags GridTableModel::flags(const QModelIndex& index) const {
  // Every column is read-only.
  return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void GridTableModel::setShownRows(std::vector<std::uint32_t> rows) {
  beginResetModel();
  shown_ = std::move(rows);
  // Reverses the list: with 4 store rows and rows = {2, 0}, shownIndex_ becomes {1, -1, 0, -1}.
  // Each entry of rows must be below the store's row count, since it is used as an index
  // unchecked.
  shownIndex_.assign(store_.rowCount(), -1);
  for (std::size_t i = 0; i < shown_.size(); ++i) shownIndex_[shown_[i]] = static_cast<int>(i);
  // The current row is a position, not a row: it stays at the same place in the new list,
  // whichever row is there now, and is dropped when the list is too short.
  if (current_ >= static_cast<int>(shown_.size())) current_ = -1;
  endResetModel();
}

void GridTableModel::storeChanged() {
  marked_ = -1;  // the rows it marked are gone or renumbered
  colours_.clear();
  colourKnown_.clear();
  selected_.assign(store_.rowCount(), 0);
}

void GridTableModel::setConfig(const GridConfig& config) {
  config_ = config;
  if (!shown_.empty()) Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

void GridTableModel::setRowColour(RowColour callback) {
  rowColour_ = std::move(callback);
  refreshRowColours();
}

void GridTableModel::refreshRowColours() {
  colours_.clear();
  colourKnown_.clear();
  if (!shown_.empty()) Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

void GridTableModel::repaintRow(int shownRow) {
  // Takes -1 quietly, so callers can pass "no row" or a row the filter hides without checking.
  if (shownRow < 0 || shownRow >= rowCount() || columnCount() == 0) return;
  Q_EMIT dataChanged(index(shownRow, 0), index(shownRow, columnCount() - 1));
}

void GridTableModel::setCurrentShownRow(int row) {
  if (row == current_) return;
  const int old = current_;
  // Set before the repaints, so a view that reads the roles during the signal already gets the new
  // current row.
  current_ = row;
  repaintRow(old);
  repaintRow(current_);
}

void GridTableModel::setMarkedStoreRow(int storeRow) {
  if (storeRow == marked_) return;
  const int old = marked_;
  marked_ = storeRow;
  repaintRow(shownRow(old));
  repaintRow(shownRow(marked_));
}

void GridTableModel::setSelectedStoreRows(const std::vector<std::uint32_t>& rows) {
  std::vector<std::uint8_t> next(store_.rowCount(), 0);
  for (const auto r : rows)
    if (r < next.size()) next[r] = 1;
  // Repaints just the rows whose flag changes: going from {1, 2} to {2, 3} touches store rows 1
  // and 3.
  for (std::size_t r = 0; r < next.size(); ++r)
    if (r >= selected_.size() || next[r] != selected_[r]) repaintRow(shownRow(static_cast<int>(r)));
  selected_.swap(next);
}
