#pragma once
// Deterministic pseudo-random numbers for the demo data. std::mt19937_64's output is fixed by the
// C++ standard; the distributions are written here (the standard library's are not portable), so
// a seed gives the same marketplace on every machine and every run.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace sim {

class Prng {
 public:
  explicit Prng(std::uint64_t seed) : engine_(seed) {}

  // A seed for an independent stream, mixed from a base seed and a stream number (splitmix64).
  static std::uint64_t mix(std::uint64_t base, std::uint64_t stream) {
    std::uint64_t z = base + 0x9e3779b97f4a7c15ULL * (stream + 1);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }

  std::uint64_t next() { return engine_(); }

  // Uniform in [0, 1) with 53 bits.
  double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

  // Uniform integer in [lo, hi], both included.
  std::int64_t range(std::int64_t lo, std::int64_t hi) {
    if (hi <= lo) return lo;
    const std::uint64_t span = static_cast<std::uint64_t>(hi - lo) + 1;
    const std::uint64_t limit = UINT64_MAX - UINT64_MAX % span;  // no modulo bias
    std::uint64_t x = next();
    while (x >= limit) x = next();
    return lo + static_cast<std::int64_t>(x % span);
  }

  double uniform(double lo, double hi) { return lo + (hi - lo) * unit(); }
  bool chance(double probability) { return unit() < probability; }

  // Index chosen with the given weights (all >= 0, at least one > 0).
  std::size_t weighted(const std::vector<int>& weights) {
    std::int64_t total = 0;
    for (int w : weights) total += w;
    std::int64_t pick = range(0, total - 1);
    for (std::size_t i = 0; i < weights.size(); ++i) {
      if (pick < weights[i]) return i;
      pick -= weights[i];
    }
    return weights.size() - 1;
  }

  template <typename T>
  const T& pick(const std::vector<T>& items) {
    return items[static_cast<std::size_t>(range(0, static_cast<std::int64_t>(items.size()) - 1))];
  }

  // Lower-case letters and digits.
  std::string token(std::size_t length) {
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string out;
    out.reserve(length);
    for (std::size_t i = 0; i < length; ++i) out += alphabet[range(0, 35)];
    return out;
  }

 private:
  std::mt19937_64 engine_;
};

}  // namespace sim
