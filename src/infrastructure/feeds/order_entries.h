#pragma once
// One order of an orders reply as its row needs it: read from simdjson's document, checked as
// Order::fromJson checks an entry, or taken from an order the general reader has read.

#include "domain/entities/grid_value.h"
#include "domain/entities/order.h"
#include "domain/fields/order_fields.h"

#include <array>
#include <cstdint>
#include <optional>
#include <simdjson.h>
#include <string>
#include <string_view>

namespace order_entries {

using namespace order_fields;

// The server details a row shows, as "specs" (or its "net") names them, in row order.
inline constexpr std::size_t kSpecCount = MyPastRating - 1 - SpecsMb;
inline constexpr std::string_view kSpecKeys[kSpecCount] = {"mb", "cpu", "cpus", "ram", "disk", "disk_speed", "gpu", "gpuram",
                                           "cc", "down", "up", "pcie_rev", "pcie_width", "backend_version"};
inline constexpr std::size_t kFirstNet = SpecsNetCc - SpecsMb, kLastNet = SpecsNetUp - SpecsMb;

// A cell as read: a text by its UTF-8 bytes, anything else as its value.
struct Cell {
  bool isText = false;
  std::string_view utf8;
  GridValue value;
};

// One order as read, for its row.
struct Entry {
  std::int64_t id = 0, mrl = 0, ct = 0, si = 0, monContainer = 0;
  double price = 0, spend = 0;
  std::optional<double> rating;
  bool flashbid = false, paused = false, online = false;
  std::string_view image, currency;
  std::array<Cell, kSpecCount> specs;
};

// Checks every field of the entry and reads what the row needs; the server's details only when
// `withSpecs` (they may be read by another thread). Throws a std::runtime_error naming the
// first bad field as Order::fromJson does.
void readEntry(const simdjson::dom::object& object, Entry& entry, bool withSpecs);

// The details of an entry's "specs" (the last one sent), all null when it is not an object.
void readSpecsOf(const simdjson::dom::object& entry, std::array<Cell, kSpecCount>& cells);

// The texts a Cell or an Entry points to, kept while the row is written.
struct Storage {
  std::string image, currency;
  std::array<std::string, kSpecCount> texts;
};

// The entry of an order the general reader has read; its texts are kept in `storage`.
Entry entryOf(const Order& order, Storage& storage);

}  // namespace order_entries
