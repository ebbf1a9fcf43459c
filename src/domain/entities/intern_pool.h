#pragma once
// A pool of distinct values, each kept once and named by a 4-byte id, for tables that store
// tens of thousands of rows as ids. Entry 0 is reserved for "no value" and is never matched.
//
// `Key` says how values hash and compare: static `hash(probe)` and `same(stored, probe)`,
// where a probe may be any type the stored type can be built from (a text view for a pool of
// texts, say), so looking up never builds a value that is already there.
//
// A pool whose values hardly repeat (prices, ids) stops looking values up after a few
// thousand: each value then gets its own entry, which costs less than hashing values that are
// almost all new. Ids stay valid either way.

#include <cstdint>
#include <cstring>
#include <vector>

namespace intern_hash {

inline std::uint64_t mix(std::uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return x;
}

// A quick hash of some bytes; pools compare values in full whenever hashes agree. The last
// few bytes are read as whole words (overlapping when need be), never byte by byte: a word
// put together from single bytes stalls the processor on every short text.
inline std::uint64_t bytes(const char* p, std::size_t n, std::uint64_t h) {
  h ^= 0x9E3779B97F4A7C15ULL + n;
  const char* end = p + n;
  while (end - p > 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    h = (h ^ w) * 0xff51afd7ed558ccdULL;
    h ^= h >> 32;
    p += 8;
  }
  std::uint64_t w = 0;
  if (n >= 8) {
    std::memcpy(&w, end - 8, 8);
  } else if (n >= 4) {
    std::uint32_t a, b;
    std::memcpy(&a, p, 4);
    std::memcpy(&b, end - 4, 4);
    w = a | (std::uint64_t(b) << 32);
  } else if (n > 0) {
    w = std::uint64_t(std::uint8_t(p[0])) | (std::uint64_t(std::uint8_t(p[n / 2])) << 8) |
        (std::uint64_t(std::uint8_t(end[-1])) << 16);
  }
  h = (h ^ w) * 0xc4ceb9fe1a85ec53ULL;
  return h ^ (h >> 29);
}

// Long texts hash by their length and ends, which tells apart all but near-identical ones.
inline std::uint64_t text(const char* p, std::size_t n, std::uint64_t seed) {
  if (n <= 64) return bytes(p, n, seed);
  return bytes(p, 32, n) ^ mix(bytes(p + n - 32, 32, seed));
}

}  // namespace intern_hash

template <typename T, typename Key>
class InternPool {
 public:
  explicit InternPool(T absent = T{}) : absent_(std::move(absent)) { clear(); }

  template <typename Probe>
  std::uint32_t intern(const Probe& probe) {
    if (direct_) return add(T(probe));
    if (++seen_ == kDirectAfter && values_.size() * 2 > seen_) {
      direct_ = true;
      std::vector<std::uint64_t>().swap(slots_);
      std::vector<std::uint64_t>().swap(hashes_);
      // Nearly every value to come is new: make room for all at once rather than copying the
      // pool each time it doubles.
      if (expected_ > values_.size()) values_.reserve(expected_ + 1);
      return add(T(probe));
    }
    const std::uint64_t h = Key::hash(probe);
    const std::uint64_t tag = h & kTagMask;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = h & mask;; slot = (slot + 1) & mask) {
      const std::uint64_t stored = slots_[slot];
      if (stored == 0) break;
      if ((stored & kTagMask) == tag) {
        const auto id = static_cast<std::uint32_t>(stored) - 1;
        if (Key::same(values_[id], probe)) return id;
      }
    }
    const auto id = static_cast<std::uint32_t>(values_.size());
    values_.emplace_back(probe);
    hashes_.push_back(h);
    if (hashes_.size() * 2 > slots_.size()) grow();
    else place(h, id);
    return id;
  }

  // How many values are about to be interned, for a pool that turns out to need room for all.
  void expect(std::size_t values) {
    expected_ = values > expected_ ? values : expected_;
    if (direct_ && expected_ > values_.size()) values_.reserve(expected_ + 1);
  }

  const T& operator[](std::uint32_t id) const { return values_[id]; }
  std::size_t size() const { return values_.size(); }
  const std::vector<T>& values() const { return values_; }

  void clear() {
    values_.clear();
    values_.push_back(absent_);
    hashes_.assign(1, 0);
    slots_.assign(64, 0);
    direct_ = false;
    seen_ = 0;
    expected_ = 0;
  }

  std::size_t memoryBytes() const {
    return values_.capacity() * sizeof(T) + (hashes_.capacity() + slots_.capacity()) * sizeof(std::uint64_t);
  }

 private:
  static constexpr std::uint64_t kTagMask = 0xFFFFFFFF00000000ULL;
  static constexpr std::size_t kDirectAfter = 4096;

  std::uint32_t add(T value) {
    values_.push_back(std::move(value));
    return static_cast<std::uint32_t>(values_.size() - 1);
  }

  // A slot keeps the high half of the hash and the id + 1 (0 when free), so most probes never
  // touch the values.
  void place(std::uint64_t hash, std::uint32_t id) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t slot = hash & mask;
    while (slots_[slot] != 0) slot = (slot + 1) & mask;
    slots_[slot] = (hash & kTagMask) | (id + 1);
  }

  void grow() {
    slots_.assign(slots_.size() * 2, 0);
    for (std::uint32_t id = 1; id < hashes_.size(); ++id) place(hashes_[id], id);
  }

  T absent_;
  std::vector<T> values_;
  std::vector<std::uint64_t> hashes_;  // per entry, to rebuild the slots when they grow
  std::vector<std::uint64_t> slots_;
  bool direct_ = false;
  std::size_t seen_ = 0;
  std::size_t expected_ = 0;
};
