#include "presentation/grid/grid_store.h"

#include "infrastructure/core/two_threads.h"

#include <algorithm>

GridStore::GridStore(std::vector<GridColumn> columns) {
  columns_.reserve(columns.size());
  for (auto& c : columns) {
    fieldIndex_.insert(c.field, static_cast<int>(columns_.size()));
    columns_.emplace_back(std::move(c));
  }
}

void GridStore::prepare(const std::vector<GridRow>& rows, std::size_t begin, std::size_t end) {
  end = std::min(end, rows.size());
  if (begin >= end) return;
  // Every cell starts absent; the row's fields then fill theirs.
  for (auto& c : columns_) c.growTo(rowCount_ + (end - begin));
  extras_.addRows(end - begin);
  const std::size_t width = columns_.size();
  // Blocks of rows: first find each cell's column, then fill column by column, so each
  // column's pool stays in the cache while its cells go in.
  constexpr std::size_t kBlock = 128;
  for (std::size_t blockStart = begin; blockStart < end; blockStart += kBlock) {
    const std::size_t blockEnd = std::min(end, blockStart + kBlock);
    const std::size_t blockRows = blockEnd - blockStart;
    cellScratch_.assign(blockRows * width, nullptr);
    for (std::size_t i = blockStart; i < blockEnd; ++i) {
      // Rows lie apart in memory: ask for the next ones while this one is read.
      if (i + 2 < end) {
        const char* next = reinterpret_cast<const char*>(rows[i + 2].entries().data());
        for (int line = 0; line < 16; ++line) __builtin_prefetch(next + line * 64);
      }
      const auto& entries = rows[i].entries();
      if (seenField_.size() < entries.size()) {
        seenField_.resize(entries.size());
        seenColumn_.resize(entries.size(), -1);
      }
      const GridValue** cells = cellScratch_.data() + (i - blockStart) * width;
      const std::size_t r = rowCount_ + (i - blockStart);
      for (std::size_t p = 0; p < entries.size(); ++p) {
        const auto& [field, value] = entries[p];
        int col;
        const QString& seen = seenField_[p];
        if (field.size() == seen.size() && (field.constData() == seen.constData() || field == seen)) {
          col = seenColumn_[p];
        } else {
          col = fieldIndex_.value(field, -1);
          if (col < 0) col = -2 - static_cast<int>(extras_.addField(field));
          seenField_[p] = field;
          seenColumn_[p] = col;
        }
        if (col >= 0) cells[col] = &value;
        else extras_.set(r, static_cast<std::size_t>(-2 - col), value);
      }
    }
    for (std::size_t c = 0; c < width; ++c) {
      auto& column = columns_[c];
      for (std::size_t i = 0; i < blockRows; ++i)
        if (const GridValue* value = cellScratch_[i * width + c]) column.set(rowCount_ + i, *value);
    }
    rowCount_ += blockRows;
  }
}

void GridStore::prepare(GridTable&& table) {
  const std::size_t rows = table.rowCount();
  if (rows == 0) return;
  const std::size_t first = extras_.addRows(rows);
  std::vector<GridTable::Column> theirs = table.takeColumns();
  // Each of our columns takes the first of the table's columns for its field.
  std::vector<GridTable::Column*> source(columns_.size(), nullptr);
  for (auto& column : theirs) {
    const int c = columnIndex(column.field);
    if (c < 0) extras_.fill(extras_.addField(column.field), first, column.pool, column.ids);
    else if (!source[static_cast<std::size_t>(c)]) source[static_cast<std::size_t>(c)] = &column;
  }
  auto fill = [&](std::size_t c) {
    if (source[c]) columns_[c].appendFrom(source[c]->pool, std::move(source[c]->ids));
    else columns_[c].growTo(rowCount_ + rows);
  };
  // Columns fill independently of each other. A long table's columns are shared with a second
  // thread, by the number of distinct values each has to take in.
  constexpr std::size_t kSharedFrom = 16384;
  if (rows < kSharedFrom) {
    for (std::size_t c = 0; c < columns_.size(); ++c) fill(c);
  } else {
    std::vector<std::size_t> work(columns_.size());
    for (std::size_t c = 0; c < work.size(); ++c) work[c] = rows + (source[c] ? source[c]->pool.size() : 0);
    two_threads::share(work, fill);
  }
  rowCount_ += rows;
}

void GridStore::append(GridStore&& other) {
  if (rowCount_ == 0) {
    // Same columns: take the other's cells as they are.
    std::swap(columns_, other.columns_);
    std::swap(extras_, other.extras_);
    seenField_.clear();
    seenColumn_.clear();
    rowCount_ = other.rowCount_;
    other.clear();
    return;
  }
  for (std::size_t c = 0; c < columns_.size() && c < other.columns_.size(); ++c) columns_[c].appendFrom(other.columns_[c]);
  extras_.append(other.extras_);
  rowCount_ += other.rowCount_;
  other.clear();
}

void GridStore::clear() {
  for (auto& c : columns_) c.clear();
  extras_.clear();
  seenField_.clear();
  seenColumn_.clear();
  rowCount_ = 0;
}

GridRow GridStore::row(std::size_t r) const {
  GridRow out;
  out.reserve(columns_.size() + extras_.columnCount());
  for (const auto& c : columns_)
    if (c.present(r)) out.append(c.column().field, c.value(r));
  for (std::size_t e = 0; e < extras_.columnCount(); ++e)
    if (extras_.present(r, e)) out.append(extras_.column(e).field, extras_.value(r, e));
  return out;
}

GridValue GridStore::value(std::size_t r, const QString& field) const {
  const int col = columnIndex(field);
  if (col >= 0) return value(r, col);
  const int extra = extras_.fieldIndex(field);
  return extra >= 0 ? extras_.value(r, static_cast<std::size_t>(extra)) : GridValue();
}

std::size_t GridStore::memoryBytes() const {
  std::size_t bytes = sizeof(*this) + extras_.memoryBytes();
  for (const auto& c : columns_) bytes += c.memoryBytes();
  return bytes;
}
