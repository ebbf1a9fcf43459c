#pragma once
// The table entries of the numbers and booleans of one servers field (see scalar_memo.h), by
// the kind and bits the record reader found.

#include "infrastructure/feeds/scalar_memo.h"
#include "infrastructure/feeds/servers_records.h"

class ServersScalarMemo {
 public:
  template <typename Intern>
  std::uint32_t id(const servers_records::Sent& s, Intern&& intern) {
    using servers_records::Sent;
    const std::uint64_t bits = s.kind == Sent::Bool ? std::uint64_t(s.flag) : s.unsignedWhole;  // any kind's bits
    return memo_.id(bits, s.kind, std::forward<Intern>(intern));
  }

 private:
  ScalarMemo<servers_records::Sent::Kind> memo_;
};
