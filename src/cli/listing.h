#pragma once
// What a listing command shows: the columns of the grid that shows the same rows in the desktop
// client, in its order, over the rows as the repository built them.

#include "domain/entities/grid_column.h"
#include "domain/entities/grid_row.h"
#include "domain/entities/grid_table.h"

#include <vector>

namespace cli {

class Listing {
 public:
  Listing(std::vector<GridColumn> columns, GridTable table);
  Listing(std::vector<GridColumn> columns, const std::vector<GridRow>& rows);

  const std::vector<GridColumn>& columns() const { return columns_; }
  std::size_t rowCount() const { return table_.rowCount(); }
  // The cell of a row under a column; nothing when the row lacks the field.
  const GridValue& value(std::size_t row, std::size_t column) const;
  // The index of the column showing `field`, or -1.
  int columnOf(const QString& field) const;

  // A column's cells are pooled: each distinct value once, each row an index into the pool. Lets
  // a writer form the text of each distinct value once.
  std::size_t poolSize(std::size_t column) const;
  std::uint32_t cellId(std::size_t row, std::size_t column) const;
  const GridValue& pooled(std::size_t column, std::uint32_t id) const;

 private:
  std::vector<GridColumn> columns_;
  GridTable table_;
  std::vector<int> tableField_;  // per column, the table's field index or -1
  GridValue nothing_;
};

}  // namespace cli
