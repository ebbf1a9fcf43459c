#include "presentation/grid/grid_column_data.h"

#include <QHash>
#include <QVarLengthArray>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

namespace {

std::uint64_t mix(std::uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return x;
}

// A quick hash of a few bytes; the pool compares values in full whenever hashes agree.
std::uint64_t hashBytes(const char* p, std::size_t n, std::uint64_t h) {
  h ^= 0x9E3779B97F4A7C15ULL + n;
  while (n >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    h = (h ^ w) * 0xff51afd7ed558ccdULL;
    h ^= h >> 32;
    p += 8;
    n -= 8;
  }
  std::uint64_t w = 0;
  std::memcpy(&w, p, n);
  h = (h ^ w) * 0xc4ceb9fe1a85ec53ULL;
  return h ^ (h >> 29);
}

std::uint64_t hashValue(const GridValue& value) {
  const auto& raw = value.raw();
  switch (raw.index()) {
    case 1: return mix(std::get<bool>(raw) ? 0x101 : 0x102);
    case 2: return mix(static_cast<std::uint64_t>(std::get<std::int64_t>(raw)) ^ 0x2000000000000000ULL);
    case 3: {
      std::uint64_t bits = 0;
      const double d = std::get<double>(raw);
      std::memcpy(&bits, &d, sizeof bits);
      return mix(bits ^ 0x3000000000000000ULL);
    }
    case 4: {
      // Long texts (GPU lists) hash by their length and ends; equal hashes are compared in full.
      const QString& text = std::get<QString>(raw);
      const auto* bytes = reinterpret_cast<const char*>(text.constData());
      const auto size = static_cast<std::size_t>(text.size()) * sizeof(QChar);
      if (size <= 64) return hashBytes(bytes, size, 0x4000000000000000ULL);
      return hashBytes(bytes, 32, size) ^ mix(hashBytes(bytes + size - 32, 32, 0x4000000000000000ULL));
    }
    default: return 0;
  }
}

// Same kind and same value; doubles by their bits, so NaN interns too.
bool sameValue(const GridValue& a, const GridValue& b) {
  const auto& ra = a.raw();
  const auto& rb = b.raw();
  if (ra.index() != rb.index()) return false;
  if (ra.index() == 3) {
    const double x = std::get<double>(ra);
    const double y = std::get<double>(rb);
    return std::memcmp(&x, &y, sizeof x) == 0;
  }
  if (ra.index() == 4) {
    const QString& x = std::get<QString>(ra);
    const QString& y = std::get<QString>(rb);
    return x.size() == y.size() &&
           (x.constData() == y.constData() ||
            std::memcmp(x.constData(), y.constData(), static_cast<std::size_t>(x.size()) * sizeof(QChar)) == 0);
  }
  return ra == rb;
}

// A number typed into a filter: "1,234.5" counts as 1234.5.
std::optional<double> searchNumber(const QString& text) {
  QString plain = text.trimmed();
  plain.remove(QLatin1Char(','));
  bool ok = false;
  const double d = plain.toDouble(&ok);
  if (!ok || !std::isfinite(d)) return std::nullopt;
  return d;
}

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

GridColumnData::GridColumnData(GridColumn column) : column_(std::move(column)), pattern_(column_.pattern) {
  clear();
}

void GridColumnData::clear() {
  ids_.clear();
  ids_.shrink_to_fit();
  numbers_.clear();
  pool_.clear();
  if (isNumber()) numbers_.assign(1, 0.0);
  else pool_.assign(1, GridValue());
  hashes_.assign(1, 0);
  table_.assign(64, 0);
  direct_ = false;
  seen_ = 0;
  display_.clear();
  displayed_.clear();
  ranks_.clear();
}

void GridColumnData::addToTable(std::uint64_t hash, std::uint32_t id) {
  const std::size_t mask = table_.size() - 1;
  std::size_t slot = hash & mask;
  while (table_[slot] != 0) slot = (slot + 1) & mask;
  table_[slot] = (hash & 0xFFFFFFFF00000000ULL) | (id + 1);
}

void GridColumnData::growTable() {
  std::vector<std::uint64_t> bigger(table_.size() * 2, 0);
  table_.swap(bigger);
  for (std::uint32_t id = 1; id < hashes_.size(); ++id) addToTable(hashes_[id], id);
}

std::uint32_t GridColumnData::intern(const GridValue& value) {
  if (value.isNull()) return kAbsent;
  // After a few thousand values, a pool that holds more than half of them goes direct.
  if (++seen_ == 4096 && poolSize() * 2 > seen_) {
    direct_ = true;
    std::vector<std::uint64_t>().swap(table_);
    std::vector<std::uint64_t>().swap(hashes_);
    return intern(value);
  }
  if (isNumber()) {
    const auto n = value.asNumber();
    return internNumber(n && std::isfinite(*n) ? *n : 0.0);
  }
  return internOther(value);
}

std::uint32_t GridColumnData::internNumber(double number) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &number, sizeof bits);
  const std::uint64_t h = mix(bits);
  const std::uint64_t tag = h & 0xFFFFFFFF00000000ULL;
  if (direct_) {
    ranks_.clear();
    numbers_.push_back(number);
    return static_cast<std::uint32_t>(numbers_.size() - 1);
  }
  const std::size_t mask = table_.size() - 1;
  for (std::size_t slot = h & mask;; slot = (slot + 1) & mask) {
    const std::uint64_t stored = table_[slot];
    if (stored == 0) break;
    if ((stored & 0xFFFFFFFF00000000ULL) == tag) {
      const auto id = static_cast<std::uint32_t>(stored) - 1;
      if (std::memcmp(&numbers_[id], &number, sizeof number) == 0) return id;
    }
  }
  const auto id = static_cast<std::uint32_t>(numbers_.size());
  numbers_.push_back(number);
  hashes_.push_back(h);
  ranks_.clear();
  if (hashes_.size() * 2 > table_.size()) growTable();
  else addToTable(h, id);
  return id;
}

std::uint32_t GridColumnData::internOther(const GridValue& value) {
  if (direct_) {
    ranks_.clear();
    pool_.push_back(value);
    return static_cast<std::uint32_t>(pool_.size() - 1);
  }
  const std::uint64_t h = hashValue(value);
  const std::uint64_t tag = h & 0xFFFFFFFF00000000ULL;
  const std::size_t mask = table_.size() - 1;
  for (std::size_t slot = h & mask;; slot = (slot + 1) & mask) {
    const std::uint64_t stored = table_[slot];
    if (stored == 0) break;
    if ((stored & 0xFFFFFFFF00000000ULL) == tag) {
      const auto id = static_cast<std::uint32_t>(stored) - 1;
      if (sameValue(pool_[id], value)) return id;
    }
  }
  const auto id = static_cast<std::uint32_t>(pool_.size());
  pool_.push_back(value);
  hashes_.push_back(h);
  ranks_.clear();
  if (hashes_.size() * 2 > table_.size()) growTable();
  else addToTable(h, id);
  return id;
}

void GridColumnData::appendFrom(const GridColumnData& other) {
  std::vector<std::uint32_t> remap(other.poolSize(), kAbsent);
  for (std::uint32_t id = 1; id < other.poolSize(); ++id)
    remap[id] = isNumber() ? internNumber(other.numbers_[id]) : internOther(other.pool_[id]);
  ids_.reserve(ids_.size() + other.ids_.size());
  for (const auto id : other.ids_) ids_.push_back(remap[id]);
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
  if (std::fabs(rounded) < 9.0e15 && rounded == std::trunc(rounded)) return GridValue(static_cast<std::int64_t>(rounded));
  return GridValue(rounded);
}

const QString& GridColumnData::displayOfEntry(std::uint32_t id) const {
  if (display_.size() < poolSize()) {
    display_.resize(poolSize());
    displayed_.resize(poolSize(), 0);
  }
  if (!displayed_[id]) {
    display_[id] = isNumber() ? pattern_.format(numberOfEntry(id)) : pool_[id].textForm();
    displayed_[id] = 1;
  }
  return display_[id];
}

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
    if (!wanted) return mask;
    for (std::uint32_t id = 0; id < n; ++id)
      mask[id] = numberMatches(condition.type, pattern_.normalise(numberOfEntry(id)), *wanted);
    return mask;
  }
  for (std::uint32_t id = 0; id < n; ++id) {
    const QString& shown = displayOfEntry(id);
    bool match = textMatches(condition.type, shown, search);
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
  std::size_t bytes = sizeof(*this) + ids_.capacity() * sizeof(std::uint32_t) + pool_.capacity() * sizeof(GridValue) +
                      numbers_.capacity() * sizeof(double) + hashes_.capacity() * sizeof(std::uint64_t) +
                      table_.capacity() * sizeof(std::uint64_t) +
                      display_.capacity() * sizeof(QString) + displayed_.capacity() + ranks_.capacity() * 4;
  for (const auto& v : pool_)
    if (v.isText()) bytes += static_cast<std::size_t>(v.text().capacity()) * 2 + 16;
  return bytes;
}
