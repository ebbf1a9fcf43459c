#pragma once
// The table entries of the numbers and booleans of one servers field, remembered by kind and
// bits. Most such fields repeat a few values, and a remembered one costs a fraction of finding
// it among the cell values; a value that is not remembered is looked up there and takes the
// place of the one remembered in its slot.

#include "domain/entities/grid_table.h"
#include "infrastructure/feeds/servers_records.h"

#include <array>
#include <cstdint>

class ServersScalarMemo {
 public:
  template <typename Intern>
  std::uint32_t id(const servers_records::Sent& s, Intern&& intern) {
    using servers_records::Sent;
    const std::uint64_t bits = s.kind == Sent::Bool ? std::uint64_t(s.flag) : s.unsignedWhole;  // any kind's bits
    Slot& slot = slots_[((bits ^ s.kind) * 0x9E3779B97F4A7C15ULL) >> (64 - kSlotBits)];
    if (slot.id != GridTable::kAbsent && slot.bits == bits && slot.kind == s.kind) return slot.id;
    slot = Slot{bits, intern(), s.kind};
    return slot.id;
  }

 private:
  static constexpr unsigned kSlotBits = 6;
  struct Slot {
    std::uint64_t bits = 0;
    std::uint32_t id = GridTable::kAbsent;
    servers_records::Sent::Kind kind = servers_records::Sent::None;
  };
  std::array<Slot, 1u << kSlotBits> slots_{};
};
