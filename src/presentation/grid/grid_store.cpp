#include "presentation/grid/grid_store.h"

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
  const std::size_t width = columns_.size();
  // Blocks of rows: first find each cell's column, then fill column by column, so each
  // column's pool stays in the cache while its cells go in.
  constexpr std::size_t kBlock = 128;
  for (std::size_t blockStart = begin; blockStart < end; blockStart += kBlock) {
    const std::size_t blockEnd = std::min(end, blockStart + kBlock);
    const std::size_t blockRows = blockEnd - blockStart;
    cellScratch_.assign(blockRows * width, nullptr);
    bool anyExtras = !extras_.empty();
    for (std::size_t i = blockStart; i < blockEnd; ++i) {
      const auto& entries = rows[i].entries();
      if (seenField_.size() < entries.size()) {
        seenField_.resize(entries.size());
        seenColumn_.resize(entries.size(), -1);
      }
      const GridValue** cells = cellScratch_.data() + (i - blockStart) * width;
      extrasScratch_.clear();
      for (std::size_t p = 0; p < entries.size(); ++p) {
        const auto& [field, value] = entries[p];
        int col;
        const QString& seen = seenField_[p];
        if (field.size() == seen.size() && (field.constData() == seen.constData() || field == seen)) {
          col = seenColumn_[p];
        } else {
          col = fieldIndex_.value(field, -1);
          seenField_[p] = field;
          seenColumn_[p] = col;
        }
        if (col >= 0) cells[col] = &value;
        else extrasScratch_.push_back(entries[p]);
      }
      const std::size_t r = rowCount_ + (i - blockStart);
      if (!extrasScratch_.empty() && !anyExtras) {
        extras_.resize(r);
        anyExtras = true;
      }
      // One exact allocation per row that has extra fields.
      if (anyExtras) extras_.emplace_back(extrasScratch_.begin(), extrasScratch_.end());
    }
    for (std::size_t c = 0; c < width; ++c) {
      auto& column = columns_[c];
      for (std::size_t i = 0; i < blockRows; ++i)
        if (const GridValue* value = cellScratch_[i * width + c]) column.set(rowCount_ + i, *value);
    }
    rowCount_ += blockRows;
  }
}

void GridStore::append(GridStore&& other) {
  if (rowCount_ == 0) {
    // Same columns: take the other's cells as they are.
    std::swap(columns_, other.columns_);
    std::swap(extras_, other.extras_);
    rowCount_ = other.rowCount_;
    other.clear();
    return;
  }
  for (std::size_t c = 0; c < columns_.size() && c < other.columns_.size(); ++c) columns_[c].appendFrom(other.columns_[c]);
  if (!other.extras_.empty() || !extras_.empty()) {
    extras_.resize(rowCount_);
    if (other.extras_.empty()) extras_.resize(rowCount_ + other.rowCount_);
    else for (auto& e : other.extras_) extras_.push_back(std::move(e));
  }
  rowCount_ += other.rowCount_;
  other.clear();
}

void GridStore::clear() {
  for (auto& c : columns_) c.clear();
  extras_.clear();
  extras_.shrink_to_fit();
  rowCount_ = 0;
}

GridRow GridStore::row(std::size_t r) const {
  GridRow out;
  out.reserve(columns_.size() + (r < extras_.size() ? extras_[r].size() : 0));
  for (const auto& c : columns_)
    if (c.present(r)) out.append(c.column().field, c.value(r));
  if (r < extras_.size())
    for (const auto& e : extras_[r]) out.append(e.first, e.second);
  return out;
}

GridValue GridStore::value(std::size_t r, const QString& field) const {
  const int col = columnIndex(field);
  if (col >= 0) return value(r, col);
  if (r < extras_.size())
    for (const auto& e : extras_[r])
      if (e.first == field) return e.second;
  return {};
}

std::size_t GridStore::memoryBytes() const {
  std::size_t bytes = sizeof(*this);
  for (const auto& c : columns_) bytes += c.memoryBytes();
  bytes += extras_.capacity() * sizeof(std::vector<GridRow::Entry>);
  for (const auto& e : extras_) bytes += e.capacity() * sizeof(GridRow::Entry);
  return bytes;
}
