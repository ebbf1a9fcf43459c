/*
 * Turns cell values into pool ids and answers display, sorting and filtering per pool entry.
 * Values enter through intern(), which picks numbers_ for a number column and pool_ for the
 * others; ids_ then holds one id per row. Ranks and match masks are indexed by id, so a caller
 * reaches a row's entry through ids(). The display texts and ranks are caches that const methods
 * fill without a lock, so threads sharing a column must not call those methods at the same time.
 */
#include "presentation/grid/grid_column_data.h"

#include <QHash>
#include <QVarLengthArray>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

namespace {

// A number typed into a filter: "1,234.5" counts as 1234.5.
std::optional<double> searchNumber(const QString& text) {
  QString plain = text.trimmed();
  // Commas are dropped wherever they stand, so "1,2,3" reads as 123. Empty text, words and
  // infinities give no number.
  plain.remove(QLatin1Char(','));
  bool ok = false;
  const double d = plain.toDouble(&ok);
  if (!ok || !std::isfinite(d)) return std::nullopt;
  return d;
}

// The first four kinds ignore case. The ordering kinds compare code units and respect it, so
// "Zebra" comes before "apple" and "10" before "9".
bool textMatches(FilterType type, QStringView text, QStringView search) {
  switch (type) {
    case FilterType::Contains: return text.contains(search, Qt::CaseInsensitive);
    case FilterType::Equals: return text.compare(search, Qt::CaseInsensitive) == 0;
    case FilterType::StartsWith: return text.startsWith(search, Qt::CaseInsensitive);
    case FilterType::EndsWith: return text.endsWith(search, Qt::CaseInsensitive);
    case FilterType::GreaterThan: return text.compare(search) > 0;
    case FilterType::GreaterThanOrEqualTo: return text.compare(search) >= 0;
    case FilterType::LessThan: return text.compare(search) < 0;
    case FilterType::LessThanOrEqualTo: return text.compare(search) <= 0;
  }
  return false;
}

bool isOrdering(FilterType type) {
  return type == FilterType::GreaterThan || type == FilterType::GreaterThanOrEqualTo || type == FilterType::LessThan ||
         type == FilterType::LessThanOrEqualTo;
}

bool numberMatches(FilterType type, double value, double search) {
  switch (type) {
    case FilterType::GreaterThan: return value > search;
    case FilterType::GreaterThanOrEqualTo: return value >= search;
    case FilterType::LessThan: return value < search;
    case FilterType::LessThanOrEqualTo: return value <= search;
    default: return false;
  }
}

}  // namespace

// pattern_ is built from column_, not from the parameter, which has been moved from by then. This
// relies on column_ being declared before pattern_.
GridColumnData::GridColumnData(GridColumn column) : column_(std::move(column)), pattern_(column_.pattern) {
  clear();
}

void GridColumnData::clear() {
  ids_.clear();
  ids_.shrink_to_fit();
  numbers_.clear();
  pool_.clear();
  // The caches go together with the pools: ids are handed out anew, and an old text or rank would
  // belong to another value.
  display_.clear();
  displayed_.clear();
  ranks_.clear();
}

std::uint64_t GridColumnData::NumberKey::hash(double number) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &number, sizeof bits);
  return intern_hash::mix(bits);
}

// Comparing bits also keeps 0.0 and -0.0 as two entries; sortRanks() still gives them one rank, as
// neither is less than the other.
bool GridColumnData::NumberKey::same(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

template <typename Pool, typename Probe>
std::uint32_t GridColumnData::internInto(Pool& pool, const Probe& probe) {
  const std::size_t before = pool.size();
  const std::uint32_t id = pool.intern(probe);
  // A new value can shift the rank of any other, so the ranks are dropped. Display texts stay
  // valid, because existing ids keep their values.
  if (pool.size() != before) ranks_.clear();
  return id;
}

std::uint32_t GridColumnData::intern(const GridValue& value) {
  if (value.isNull()) return kAbsent;
  if (isNumber()) {
    const auto n = value.asNumber();
    // In a number column, whatever does not read as a finite number is stored as 0, so no NaN or
    // infinity gets into the sort or the filters.
    return internInto(numbers_, n && std::isfinite(*n) ? *n : 0.0);
  }
  return internInto(pool_, value);
}

// Each distinct value is looked up once and the rows are then translated through a table. If the
// other column's ids 1 and 2 are 2 and 1 here, its rows 1, 2, 1 are added as 2, 1, 2. Both columns
// must be number columns or neither, since this column's kind decides which of the other's pools
// is read.
void GridColumnData::appendFrom(const GridColumnData& other) {
  std::vector<std::uint32_t> remap(other.poolSize(), kAbsent);
  for (std::uint32_t id = 1; id < other.poolSize(); ++id)
    remap[id] = isNumber() ? internInto(numbers_, other.numbers_[id]) : internInto(pool_, other.pool_[id]);
  ids_.reserve(ids_.size() + other.ids_.size());
  for (const auto id : other.ids_) ids_.push_back(remap[id]);
}

void GridColumnData::appendFrom(const InternPool<GridValue, GridValueKey>& pool, std::vector<std::uint32_t>&& ids) {
  numbers_.expect(numbers_.size() + pool.size());
  pool_.expect(pool_.size() + pool.size());
  std::vector<std::uint32_t> remap(pool.size(), kAbsent);
  // In a number column, several source entries that read as the same number end up with one id.
  for (std::uint32_t id = 1; id < pool.size(); ++id) remap[id] = intern(pool[id]);
  if (ids_.empty()) {
    // The rows are translated in place, so no second id vector is allocated.
    ids_ = std::move(ids);
    for (auto& id : ids_) id = remap[id];
    return;
  }
  ids_.reserve(ids_.size() + ids.size());
  for (const auto id : ids) ids_.push_back(remap[id]);
}

double GridColumnData::numberOfEntry(std::uint32_t id) const {
  if (isNumber()) return numbers_[id];
  const auto n = pool_[id].asNumber();
  return n && std::isfinite(*n) ? *n : 0.0;
}

GridValue GridColumnData::valueOfEntry(std::uint32_t id) const {
  if (id == kAbsent) return {};
  if (!isNumber()) return pool_[id];
  const double rounded = pattern_.normalise(numberOfEntry(id));
  // Below 9.0e15, just under 2^53, a double holds every whole number exactly and the cast cannot
  // overflow. With a pattern of two decimals, 2.999 is rounded to 3 and returned as the whole
  // number 3.
  if (std::fabs(rounded) < 9.0e15 && rounded == std::trunc(rounded)) return GridValue(static_cast<std::int64_t>(rounded));
  return GridValue(rounded);
}

GridValue GridColumnData::exactValueOfEntry(std::uint32_t id) const {
  if (id == kAbsent) return {};
  if (!isNumber()) return pool_[id];
  // The pattern is left out here: 2.999 stays 2.999.
  const double number = numbers_[id];
  if (std::fabs(number) < 9.0e15 && number == std::trunc(number)) return GridValue(static_cast<std::int64_t>(number));
  return GridValue(number);
}

const QString& GridColumnData::displayOfEntry(std::uint32_t id) const {
  // Growing the cache may move its strings, so a returned reference must not be kept across the
  // adding of new values.
  if (display_.size() < poolSize()) {
    display_.resize(poolSize());
    displayed_.resize(poolSize(), 0);
  }
  // A separate flag is needed because a finished text may itself be empty.
  if (!displayed_[id]) {
    display_[id] = isNumber() ? pattern_.format(numberOfEntry(id)) : pool_[id].textForm();
    displayed_[id] = 1;
  }
  return display_[id];
}

// Sorts the ids by key, then raises the rank only where a key differs from the one before. Keys 0,
// 5, 2, 5 for ids 0 to 3 give the order 0, 2, 1, 3 and the ranks 0, 2, 1, 2.
const std::vector<std::uint32_t>& GridColumnData::sortRanks() const {
  if (ranks_.size() == poolSize()) return ranks_;
  const std::uint32_t n = static_cast<std::uint32_t>(poolSize());
  std::vector<std::uint32_t> order(n);
  std::iota(order.begin(), order.end(), 0u);
  ranks_.assign(n, 0);
  auto assignRanks = [&](auto less) {
    std::sort(order.begin(), order.end(), less);
    std::uint32_t rank = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
      if (i > 0 && less(order[i - 1], order[i])) ++rank;
      ranks_[order[i]] = rank;
    }
  };
  switch (column_.kind) {
    case GridColumn::Kind::Number: {
      std::vector<double> keys(n);
      // Sorting uses the unrounded number, so 1.001 and 1.002 get different ranks even where both
      // show as 1.00.
      for (std::uint32_t id = 0; id < n; ++id) keys[id] = numberOfEntry(id);
      assignRanks([&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
      break;
    }
    case GridColumn::Kind::Text:
      assignRanks([&](std::uint32_t a, std::uint32_t b) { return displayOfEntry(a) < displayOfEntry(b); });
      break;
    case GridColumn::Kind::Select: {
      // Values outside the item list come first, as position -1.
      std::vector<int> positions(n);
      // The item list is searched once per distinct value, not in each comparison. With items Low
      // and High, the values Low, High and Other get positions 0, 1 and -1, and so ranks 1, 2 and
      // 0.
      for (std::uint32_t id = 0; id < n; ++id)
        positions[id] = static_cast<int>(column_.items.indexOf(displayOfEntry(id)));
      assignRanks([&](std::uint32_t a, std::uint32_t b) { return positions[a] < positions[b]; });
      break;
    }
  }
  return ranks_;
}

std::vector<std::uint8_t> GridColumnData::matchMask(const GridFilterCondition& condition) const {
  const std::size_t n = poolSize();
  std::vector<std::uint8_t> mask(n, 0);
  const QString& search = condition.value;
  if (isNumber() && isOrdering(condition.type)) {
    const auto wanted = searchNumber(search);
    // A search text that is not a number matches nothing.
    if (!wanted) return mask;
    // Compared after rounding, in line with what the cell shows: with two decimals, 2.999
    // satisfies "at least 3".
    for (std::uint32_t id = 0; id < n; ++id)
      mask[id] = numberMatches(condition.type, pattern_.normalise(numberOfEntry(id)), *wanted);
    return mask;
  }
  for (std::uint32_t id = 0; id < n; ++id) {
    const QString& shown = displayOfEntry(id);
    bool match = textMatches(condition.type, shown, search);
    // A cell showing "1,234.50" is found by "1,234" in the first test and by "1234" in this one.
    if (!match && isNumber() && shown.contains(QLatin1Char(','))) {
      // The number's own text form is its display form without grouping.
      QVarLengthArray<QChar, 64> plain;
      for (const QChar ch : shown)
        if (ch != QLatin1Char(',')) plain.append(ch);
      match = textMatches(condition.type, QStringView(plain.data(), plain.size()), search);
    }
    mask[id] = match;
  }
  return mask;
}

std::size_t GridColumnData::memoryBytes() const {
  // The texts in display_ count only as QString objects; the characters are added below for pool
  // texts alone, at two bytes each.
  std::size_t bytes = sizeof(*this) + ids_.capacity() * sizeof(std::uint32_t) + pool_.memoryBytes() + numbers_.memoryBytes() +
                      display_.capacity() * sizeof(QString) + displayed_.capacity() + ranks_.capacity() * 4;
  for (const auto& v : pool_.values())
    if (v.isText()) bytes += static_cast<std::size_t>(v.text().capacity()) * 2 + 16;
  return bytes;
}
