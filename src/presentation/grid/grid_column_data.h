#pragma once
// The cells of one grid column, dictionary-encoded: each row holds a 4-byte id into a pool of
// the distinct values as sent. Display texts, normalised numbers and sort ranks are worked out
// per distinct value, once, when first needed, so 50,000 rows cost little more than their ids
// and filtering tests each distinct value once instead of every cell.

#include "domain/entities/grid_column.h"
#include "domain/entities/grid_filter_condition.h"
#include "domain/entities/grid_value.h"
#include "infrastructure/services/number_pattern.h"

#include <cstdint>
#include <vector>

class GridColumnData {
 public:
  static constexpr std::uint32_t kAbsent = 0;  // pool id of "no value"

  explicit GridColumnData(GridColumn column);

  const GridColumn& column() const { return column_; }
  bool isNumber() const { return column_.kind == GridColumn::Kind::Number; }

  std::size_t size() const { return ids_.size(); }
  void reserve(std::size_t rows) { ids_.reserve(rows); }
  void clear();

  // Adds rows with no value up to `rows`; set() then fills them.
  void growTo(std::size_t rows) { ids_.resize(rows, kAbsent); }
  void set(std::size_t row, const GridValue& value) { ids_[row] = intern(value); }
  // Appends other's rows after ours, re-mapping their ids into this pool.
  void appendFrom(const GridColumnData& other);

  std::uint32_t id(std::size_t row) const { return ids_[row]; }
  const std::vector<std::uint32_t>& ids() const { return ids_; }
  std::size_t poolSize() const { return isNumber() ? numbers_.size() : pool_.size(); }

  bool present(std::size_t row) const { return ids_[row] != kAbsent; }
  // What a reader of the row gets: number cells rounded to the pattern (a whole result is a
  // whole number), other cells as sent; nothing when absent.
  GridValue value(std::size_t row) const { return valueOfEntry(ids_[row]); }
  // The text the cell shows.
  const QString& display(std::size_t row) const { return displayOfEntry(ids_[row]); }

  // Per pool entry: its place in ascending order (equal keys share a rank).
  const std::vector<std::uint32_t>& sortRanks() const;

  // Per pool entry: 1 when the condition matches that value. Kind and value of the condition
  // are used; its column is the caller's business.
  std::vector<std::uint8_t> matchMask(const GridFilterCondition& condition) const;

  // Bytes held, for the memory figures.
  std::size_t memoryBytes() const;

 private:
  std::uint32_t intern(const GridValue& value);
  std::uint32_t internNumber(double number);
  std::uint32_t internOther(const GridValue& value);
  void addToTable(std::uint64_t hash, std::uint32_t id);
  void growTable();
  GridValue valueOfEntry(std::uint32_t id) const;
  const QString& displayOfEntry(std::uint32_t id) const;
  double numberOfEntry(std::uint32_t id) const;  // the value as sent read as a number; 0 otherwise

  GridColumn column_;
  text_forms::NumberPattern pattern_;
  std::vector<std::uint32_t> ids_;
  // The pool: for number columns the values as numbers (every value that reads as the same
  // number shows, reads, sorts and filters alike), for the others the values as sent.
  // Entry 0 is "absent".
  std::vector<double> numbers_;
  std::vector<GridValue> pool_;
  std::vector<std::uint64_t> hashes_;  // per pool entry
  // A column whose values hardly repeat (prices, ids) stops looking values up: each row then
  // gets its own pool entry, which costs less than hashing values that are almost all new.
  bool direct_ = false;
  std::size_t seen_ = 0;  // values interned while not direct
  // Open addressing: the high half of a slot is the high half of the hash, the low half the
  // pool id + 1 (0 when free), so most probes never touch the pool.
  std::vector<std::uint64_t> table_;
  mutable std::vector<QString> display_;        // per pool entry, filled on first use
  mutable std::vector<std::uint8_t> displayed_;  // per pool entry: display_ is filled
  mutable std::vector<std::uint32_t> ranks_;     // empty until a sort needs them
};
