/*
 * Keeps rows in a pooled table and answers cell lookups by column position. Both constructors end
 * in the one taking a table, which resolves each column's field to a table index once; the lookups
 * go through that index.
 */
#include "cli/listing.h"

namespace cli {

namespace {

GridTable tableOf(const std::vector<GridColumn>& columns, const std::vector<GridRow>& rows) {
  std::vector<QString> fields;
  for (const GridColumn& column : columns) fields.push_back(column.field);
  GridTable table(fields);
  table.expectRows(rows.size());
  for (const GridRow& row : rows) {
    const std::size_t r = table.addRows();
    // A field the row lacks is skipped, so that cell is never set.
    for (std::size_t c = 0; c < fields.size(); ++c)
      if (const GridValue* value = row.find(fields[c])) table.set(r, c, *value);
  }
  return table;
}

}  // namespace

Listing::Listing(std::vector<GridColumn> columns, GridTable table) : columns_(std::move(columns)), table_(std::move(table)) {
  for (const GridColumn& column : columns_) tableField_.push_back(table_.fieldIndex(column.field));
}

// The columns are copied, not moved: tableOf reads the same argument, and arguments are evaluated
// in no fixed order.
Listing::Listing(std::vector<GridColumn> columns, const std::vector<GridRow>& rows)
    : Listing(columns, tableOf(columns, rows)) {}

const GridValue& Listing::value(std::size_t row, std::size_t column) const { return pooled(column, cellId(row, column)); }

// For a field the table lacks, size 1 here and id 0 in cellId must agree: callers size arrays by
// one and index them with the other.
std::size_t Listing::poolSize(std::size_t column) const {
  const int field = tableField_[column];
  return field < 0 ? 1 : table_.column(static_cast<std::size_t>(field)).pool.size();
}

std::uint32_t Listing::cellId(std::size_t row, std::size_t column) const {
  const int field = tableField_[column];
  return field < 0 ? 0 : table_.column(static_cast<std::size_t>(field)).ids[row];
}

const GridValue& Listing::pooled(std::size_t column, std::uint32_t id) const {
  const int field = tableField_[column];
  return field < 0 ? nothing_ : table_.column(static_cast<std::size_t>(field)).pool[id];
}

int Listing::columnOf(const QString& field) const {
  for (std::size_t c = 0; c < columns_.size(); ++c)
    if (columns_[c].field == field) return static_cast<int>(c);
  return -1;
}

}  // namespace cli
