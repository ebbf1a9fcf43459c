/*
 * Stores a table as one pool of distinct values plus one id list per field. Every operation keeps
 * each id list exactly as long as the row count, which the unchecked indexing relies on. Cells are
 * read by following the row's id into its column's pool, and tables are merged by translating ids
 * from one pool to the other.
 */
#include "domain/entities/grid_table.h"

GridTable::GridTable(const std::vector<QString>& fields) {
  columns_.reserve(fields.size());
  for (const QString& field : fields) addField(field);
}

std::vector<GridTable::Column> GridTable::takeColumns() {
  std::vector<Column> taken = std::move(columns_);
  // A moved-from vector has no guaranteed content, so it is emptied explicitly.
  columns_.clear();
  rows_ = 0;
  return taken;
}

int GridTable::fieldIndex(const QString& field) const {
  for (std::size_t c = 0; c < columns_.size(); ++c)
    if (columns_[c].field == field) return static_cast<int>(c);
  return -1;
}

std::size_t GridTable::addField(const QString& field) {
  if (const int found = fieldIndex(field); found >= 0) return static_cast<std::size_t>(found);
  // A late field starts with an absent id for each existing row.
  columns_.push_back(Column{field, Pool(), std::vector<std::uint32_t>(rows_, kAbsent)});
  return columns_.size() - 1;
}

std::size_t GridTable::addRows(std::size_t count) {
  const std::size_t first = rows_;
  rows_ += count;
  for (auto& c : columns_) {
    c.ids.resize(rows_, kAbsent);
    c.pool.expect(rows_);
  }
  return first;
}

void GridTable::truncate(std::size_t rows) {
  if (rows >= rows_) return;
  rows_ = rows;
  // Only the ids shrink; the pools keep values that no row uses any more.
  for (auto& c : columns_) c.ids.resize(rows_);
}

GridValue GridTable::value(std::size_t row, std::size_t column) const {
  const Column& c = columns_[column];
  return c.pool[c.ids[row]];
}

GridRow GridTable::row(std::size_t r) const {
  GridRow out;
  out.reserve(columns_.size());
  for (const auto& c : columns_)
    if (c.ids[r] != kAbsent) out.append(c.field, c.pool[c.ids[r]]);
  return out;
}

void GridTable::fill(std::size_t column, std::size_t firstRow, const Pool& pool, const std::vector<std::uint32_t>& ids) {
  // Each pooled value is interned once, then rows are translated by lookup. If their id 2 is "x"
  // and ours is 5, remap[2] is 5; id 0 stays absent.
  std::vector<std::uint32_t> remap(pool.size(), kAbsent);
  for (std::uint32_t id = 1; id < pool.size(); ++id) remap[id] = intern(column, pool[id]);
  auto& ours = columns_[column].ids;
  for (std::size_t r = 0; r < ids.size() && firstRow + r < ours.size(); ++r) ours[firstRow + r] = remap[ids[r]];
}

void GridTable::append(const GridTable& other) {
  // Rows come first, so a field added below is already sized for them.
  const std::size_t first = addRows(other.rows_);
  for (const auto& theirs : other.columns_) fill(addField(theirs.field), first, theirs.pool, theirs.ids);
}

void GridTable::clear() {
  columns_.clear();
  rows_ = 0;
}

std::size_t GridTable::memoryBytes() const {
  std::size_t bytes = sizeof(*this) + columns_.capacity() * sizeof(Column);
  for (const auto& c : columns_) bytes += c.pool.memoryBytes() + c.ids.capacity() * sizeof(std::uint32_t);
  return bytes;
}
