#pragma once
// The rows of a grid, column by column. Rows come in as field-to-value maps or as a table; each
// value is tied to the column of its field (fields without a column are kept too, column by
// column) and the rows can be read back as maps, number cells rounded to their column's pattern.

#include "domain/entities/grid_column.h"
#include "domain/entities/grid_row.h"
#include "domain/entities/grid_table.h"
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
  // Ties a table's rows to the columns and adds them at the end; takes the table's storage.
  void prepare(GridTable&& table);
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
  // Fields that no column shows, with as many rows as the store.
  GridTable extras_;
  // Rows of one feed share their field order: remember where the field at each position went
  // (a column, or -2 - its place among the extras), so most fields need one short comparison
  // instead of a lookup.
  std::vector<QString> seenField_;
  std::vector<int> seenColumn_;
  std::vector<const GridValue*> cellScratch_;
};
