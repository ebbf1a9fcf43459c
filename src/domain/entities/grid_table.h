#pragma once
// Rows held column by column: per field, a pool of the distinct values as sent and per row the
// id of its value in that pool (0 when the row has no such field). Feeds of tens of thousands
// of rows build one of these directly, so a repeated value is kept once instead of once per
// row, and a grid takes the rows without handling each cell again.

#include "domain/entities/grid_row.h"
#include "domain/entities/grid_value.h"
#include "domain/entities/intern_pool.h"

#include <QString>
#include <cstdint>
#include <vector>

class GridTable {
 public:
  using Pool = InternPool<GridValue, GridValueKey>;
  static constexpr std::uint32_t kAbsent = 0;

  struct Column {
    QString field;
    Pool pool;
    std::vector<std::uint32_t> ids;  // per row
  };

  GridTable() = default;
  explicit GridTable(const std::vector<QString>& fields);

  std::size_t rowCount() const { return rows_; }
  std::size_t columnCount() const { return columns_.size(); }
  const Column& column(std::size_t c) const { return columns_[c]; }
  // The columns themselves, for a reader that takes them over; the table is left empty.
  std::vector<Column> takeColumns();
  int fieldIndex(const QString& field) const;  // -1 when the table has no such field
  // The index of the field, added (absent in every row) when the table does not have it yet.
  std::size_t addField(const QString& field);

  // Room for about `rows` rows in all, pools included; rows are still added by addRows.
  void expectRows(std::size_t rows) {
    for (auto& c : columns_) {
      c.ids.reserve(rows);
      c.pool.expect(rows);
    }
  }
  // Adds rows with every field absent; returns the index of the first.
  std::size_t addRows(std::size_t count = 1);
  // Keeps the first `rows` rows.
  void truncate(std::size_t rows);
  std::uint32_t intern(std::size_t column, const GridValue& value) { return columns_[column].pool.intern(value); }
  void setId(std::size_t row, std::size_t column, std::uint32_t id) { columns_[column].ids[row] = id; }
  void set(std::size_t row, std::size_t column, const GridValue& value) { setId(row, column, intern(column, value)); }

  bool present(std::size_t row, std::size_t column) const { return columns_[column].ids[row] != kAbsent; }
  GridValue value(std::size_t row, std::size_t column) const;
  // The row's fields in the table's field order; fields the row does not have are left out.
  GridRow row(std::size_t r) const;

  // Sets the column's values of the rows from `firstRow` on, given as ids into another pool.
  void fill(std::size_t column, std::size_t firstRow, const Pool& pool, const std::vector<std::uint32_t>& ids);
  // Adds the other table's rows at the end, its fields matched to ours by name.
  void append(const GridTable& other);
  void clear();

  std::size_t memoryBytes() const;

 private:
  std::vector<Column> columns_;
  std::size_t rows_ = 0;
};
