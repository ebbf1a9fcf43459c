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
    bool anyExtras = !extraEnd_.empty();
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
        extraEnd_.assign(r, 0);
        anyExtras = true;
      }
      if (anyExtras) {
        extraEntries_.insert(extraEntries_.end(), extrasScratch_.begin(), extrasScratch_.end());
        extraEnd_.push_back(static_cast<std::uint32_t>(extraEntries_.size()));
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

void GridStore::append(GridStore&& other) {
  if (rowCount_ == 0) {
    // Same columns: take the other's cells as they are.
    std::swap(columns_, other.columns_);
    std::swap(extraEntries_, other.extraEntries_);
    std::swap(extraEnd_, other.extraEnd_);
    rowCount_ = other.rowCount_;
    other.clear();
    return;
  }
  for (std::size_t c = 0; c < columns_.size() && c < other.columns_.size(); ++c) columns_[c].appendFrom(other.columns_[c]);
  if (!other.extraEnd_.empty() || !extraEnd_.empty()) {
    if (extraEnd_.empty()) extraEnd_.assign(rowCount_, 0);
    const auto offset = static_cast<std::uint32_t>(extraEntries_.size());
    for (auto& e : other.extraEntries_) extraEntries_.push_back(std::move(e));
    for (std::size_t r = 0; r < other.rowCount_; ++r)
      extraEnd_.push_back(offset + (other.extraEnd_.empty() ? 0 : other.extraEnd_[r]));
  }
  rowCount_ += other.rowCount_;
  other.clear();
}

void GridStore::clear() {
  for (auto& c : columns_) c.clear();
  extraEntries_.clear();
  extraEntries_.shrink_to_fit();
  extraEnd_.clear();
  extraEnd_.shrink_to_fit();
  rowCount_ = 0;
}

GridRow GridStore::row(std::size_t r) const {
  GridRow out;
  const auto [extraBegin, extraEnd] = extrasOf(r);
  out.reserve(columns_.size() + (extraEnd - extraBegin));
  for (const auto& c : columns_)
    if (c.present(r)) out.append(c.column().field, c.value(r));
  for (std::size_t i = extraBegin; i < extraEnd; ++i) out.append(extraEntries_[i].first, extraEntries_[i].second);
  return out;
}

GridValue GridStore::value(std::size_t r, const QString& field) const {
  const int col = columnIndex(field);
  if (col >= 0) return value(r, col);
  const auto [begin, end] = extrasOf(r);
  for (std::size_t i = begin; i < end; ++i)
    if (extraEntries_[i].first == field) return extraEntries_[i].second;
  return {};
}

std::size_t GridStore::memoryBytes() const {
  std::size_t bytes = sizeof(*this);
  for (const auto& c : columns_) bytes += c.memoryBytes();
  bytes += extraEntries_.capacity() * sizeof(GridRow::Entry) + extraEnd_.capacity() * sizeof(std::uint32_t);
  return bytes;
}
