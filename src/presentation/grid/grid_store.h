#pragma once
// The rows of a grid, column by column. Rows come in as field-to-value maps; each value is tied
// to the column of its field (fields without a column are kept with the row) and the rows can
// be read back as maps, number cells rounded to their column's pattern.

#include "domain/entities/grid_column.h"
#include "domain/entities/grid_row.h"
#include "presentation/grid/grid_column_data.h"

#include <QHash>
#include <vector>

class GridStore {
 public:
  explicit GridStore(std::vector<GridColumn> columns = {});

  int columnCount() const { return static_cast<int>(columns_.size()); }
  const GridColumn& column(int index) const { return columns_[static_cast<std::size_t>(index)].column(); }
  const GridColumnData& data(int index) const { return columns_[static_cast<std::size_t>(index)]; }
  // -1 when no column shows the field.
  int columnIndex(const QString& field) const { return fieldIndex_.value(field, -1); }

  std::size_t rowCount() const { return rowCount_; }

  // Ties the rows [begin, end) of `rows` to the columns and adds them at the end.
  void prepare(const std::vector<GridRow>& rows, std::size_t begin, std::size_t end);
  void prepare(const std::vector<GridRow>& rows) { prepare(rows, 0, rows.size()); }
  // Adds another store's rows (prepared for the same columns) at the end.
  void append(GridStore&& other);
  void clear();

  GridRow row(std::size_t r) const;
  GridValue value(std::size_t r, int column) const { return columns_[static_cast<std::size_t>(column)].value(r); }
  GridValue value(std::size_t r, const QString& field) const;
  const QString& display(std::size_t r, int column) const { return columns_[static_cast<std::size_t>(column)].display(r); }

  std::size_t memoryBytes() const;

 private:
  std::vector<GridColumnData> columns_;
  QHash<QString, int> fieldIndex_;
  std::size_t rowCount_ = 0;
  // Fields that no column shows, all rows' in one list: row r's are those from the end of
  // row r-1's up to extraEnd_[r]. Both stay empty while no row has any.
  std::vector<GridRow::Entry> extraEntries_;
  std::vector<std::uint32_t> extraEnd_;
  std::pair<std::size_t, std::size_t> extrasOf(std::size_t r) const {
    if (r >= extraEnd_.size()) return {0, 0};
    return {r == 0 ? 0 : extraEnd_[r - 1], extraEnd_[r]};
  }
  // Rows of one feed share their field order: remember which column the field at each
  // position went to, so most fields need one short comparison instead of a hash lookup.
  std::vector<QString> seenField_;
  std::vector<int> seenColumn_;
  std::vector<GridRow::Entry> extrasScratch_;
  std::vector<const GridValue*> cellScratch_;
};
