#pragma once
// The table entries of a column's numbers and booleans, remembered by kind and bits. Most such
// columns repeat a few values (prices, server details), and a remembered one costs a fraction of
// finding it among the column's values; a value that is not remembered is looked up there and
// takes the place of the one remembered in its slot. `Kind` is the reader's own tag of the kind.

#include "domain/entities/grid_table.h"

#include <array>
#include <cstdint>

template <typename Kind>
class ScalarMemo {
 public:
  // The entry of the value of `kind` with `bits`; `intern` finds it when it is not remembered.
  template <typename Intern>
  std::uint32_t id(std::uint64_t bits, Kind kind, Intern&& intern) {
    Slot& slot = slots_[((bits ^ static_cast<std::uint64_t>(kind)) * 0x9E3779B97F4A7C15ULL) >> (64 - kSlotBits)];
    if (slot.id != GridTable::kAbsent && slot.bits == bits && slot.kind == kind) return slot.id;
    slot = Slot{bits, intern(), kind};
    return slot.id;
  }

 private:
  static constexpr unsigned kSlotBits = 6;
  struct Slot {
    std::uint64_t bits = 0;
    std::uint32_t id = GridTable::kAbsent;
    Kind kind{};
  };
  std::array<Slot, 1u << kSlotBits> slots_{};
};
