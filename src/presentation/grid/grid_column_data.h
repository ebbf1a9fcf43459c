#pragma once
// The cells of one grid column, dictionary-encoded: each row holds a 4-byte id into a pool of
// the distinct values as sent. Display texts, normalised numbers and sort ranks are worked out
// per distinct value, once, when first needed, so 50,000 rows cost little more than their ids
// and filtering tests each distinct value once instead of every cell.

#include "domain/entities/grid_column.h"
#include "domain/entities/grid_filter_condition.h"
#include "domain/entities/grid_value.h"
#include "domain/entities/intern_pool.h"
#include "foundation/number_pattern.h"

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
  // Appends rows given as ids into a pool of values as sent (entry 0: absent); takes the ids'
  // storage when this column is empty.
  void appendFrom(const InternPool<GridValue, GridValueKey>& pool, std::vector<std::uint32_t>&& ids);

  std::uint32_t id(std::size_t row) const { return ids_[row]; }
  const std::vector<std::uint32_t>& ids() const { return ids_; }
  std::size_t poolSize() const { return isNumber() ? numbers_.size() : pool_.size(); }

  bool present(std::size_t row) const { return ids_[row] != kAbsent; }
  // What a reader of the row gets: number cells rounded to the pattern (a whole result is a
  // whole number), other cells as sent; nothing when absent.
  GridValue value(std::size_t row) const { return valueOfEntry(ids_[row]); }
  // The text the cell shows.
  const QString& display(std::size_t row) const { return displayOfEntry(ids_[row]); }
  // A pool entry as sent, before any rounding: numbers as read (whole ones as whole numbers),
  // other values as they came; nothing for kAbsent. For exports, which keep full precision.
  GridValue exactValueOfEntry(std::uint32_t id) const;

  // Per pool entry: its place in ascending order (equal keys share a rank).
  const std::vector<std::uint32_t>& sortRanks() const;

  // Per pool entry: 1 when the condition matches that value. Kind and value of the condition
  // are used; its column is the caller's business.
  std::vector<std::uint8_t> matchMask(const GridFilterCondition& condition) const;

  // Bytes held, for the memory figures.
  std::size_t memoryBytes() const;

 private:
  // Bit-exact number keys: every double finds itself, NaN too.
  struct NumberKey {
    static std::uint64_t hash(double number);
    static bool same(double a, double b);
  };

  std::uint32_t intern(const GridValue& value);
  template <typename Pool, typename Probe>
  std::uint32_t internInto(Pool& pool, const Probe& probe);
  GridValue valueOfEntry(std::uint32_t id) const;
  const QString& displayOfEntry(std::uint32_t id) const;
  double numberOfEntry(std::uint32_t id) const;  // the value as sent read as a number; 0 otherwise

  GridColumn column_;
  text_forms::NumberPattern pattern_;
  std::vector<std::uint32_t> ids_;
  // The pool: for number columns the values as numbers (every value that reads as the same
  // number shows, reads, sorts and filters alike), for the others the values as sent.
  InternPool<double, NumberKey> numbers_{0.0};
  InternPool<GridValue, GridValueKey> pool_;
  mutable std::vector<QString> display_;        // per pool entry, filled on first use
  mutable std::vector<std::uint8_t> displayed_;  // per pool entry: display_ is filled
  mutable std::vector<std::uint32_t> ranks_;     // empty until a sort needs them
};
