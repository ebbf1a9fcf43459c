#include "infrastructure/feeds/order_entries.h"

#include "foundation/exact_json.h"
#include "foundation/json_text.h"
#include "infrastructure/feeds/dom_members.h"

#include <boost/json.hpp>
#include <stdexcept>

namespace json = boost::json;
namespace dom = simdjson::dom;

namespace order_entries {

namespace {

// The keys of an order entry, in the order Order::fromJson checks them.
enum Key : std::size_t {
  KId, KPrice, KMrl, KImage, KCurrency, KSpend, KCt, KSpecs, KSi, KMyPastRating, KMonContainer, KFlashbid, KPaused,
  KOnline, KFee, KCreationFee, kKeyCount
};
constexpr std::string_view kKeyNames[kKeyCount] = {"id", "price", "mrl", "image", "currency", "spend", "ct", "specs", "si",
                                          "my_past_rating", "mon_container", "flashbid", "paused", "online", "fee",
                                          "creation_fee"};

// The one name a key can be, picked by its length and a letter or two, then compared in full.
int orderKey(std::string_view key) {
  if (key.empty()) return -1;
  int k = -1;
  switch (key.size()) {
    case 2: k = key[0] == 'i' ? KId : key[0] == 'c' ? KCt : KSi; break;
    case 3: k = key[0] == 'm' ? KMrl : KFee; break;
    case 5: k = key[0] == 'p' ? KPrice : key[0] == 'i' ? KImage : key[3] == 'n' ? KSpend : KSpecs; break;
    case 6: k = key[0] == 'p' ? KPaused : KOnline; break;
    case 8: k = key[0] == 'c' ? KCurrency : KFlashbid; break;
    case 12: k = KCreationFee; break;
    case 13: k = KMonContainer; break;
    case 14: k = KMyPastRating; break;
    default: return -1;
  }
  return dom_members::sameKey(key, kKeyNames[k]) ? k : -1;
}

// Likewise for the keys of "specs" and of its "net"; -2 names "net" itself.
int specKey(std::string_view key) {
  int s = -1;
  switch (key.size()) {
    case 2: s = key[0] == 'm' ? 0 : 8; break;                 // mb, cc
    case 3:                                                   // cpu, ram, gpu, net
      if (dom_members::sameKey(key, "net")) return -2;
      s = key[0] == 'c' ? 1 : key[0] == 'r' ? 3 : 6;
      break;
    case 4: s = key[0] == 'c' ? 2 : key[1] == 'i' ? 4 : 9; break;  // cpus, disk, down
    case 6: s = 7; break;                                     // gpuram
    case 8: s = 11; break;                                    // pcie_rev
    case 10: s = key[0] == 'd' ? 5 : 12; break;               // disk_speed, pcie_width
    case 15: s = 13; break;                                   // backend_version
    default: break;
  }
  if (key.size() == 2 && key[0] == 'u') s = 10;  // up
  return s >= 0 && dom_members::sameKey(key, kSpecKeys[s]) ? s : -1;
}

// An order has no place to name but its key.
struct OrderPlace {
  [[noreturn]] void fail(std::string_view key, const char* what) const {
    throw std::runtime_error("\"" + std::string(key) + "\" " + what);
  }
};
using Members = DomMembers<kKeyCount, OrderPlace>;
constexpr OrderPlace kAnOrder;

// A list or object as a cell: its text, as the general reader's value gives it. Read back
// exactly, as the general reader reads: Boost's own parse can move a number inside by a unit in
// the last place ([770e-70] came out as [7.699999999999999e-68]).
GridValue compoundCell(const dom::element& value) {
  const std::string text = simdjson::to_string(value);
  json::error_code ec;
  return GridValue(json_text::writeQ(exact_json::parse(text, ec)));
}

Cell cellOf(const dom::element& value) {
  Cell cell;
  switch (value.type()) {
    case dom::element_type::STRING:
      cell.isText = true;
      cell.utf8 = value.get_string().value_unsafe();
      break;
    case dom::element_type::NULL_VALUE: break;
    case dom::element_type::BOOL: cell.value = GridValue(value.get_bool().value_unsafe()); break;
    case dom::element_type::INT64: cell.value = GridValue(value.get_int64().value_unsafe()); break;
    case dom::element_type::UINT64: cell.value = GridValue(static_cast<double>(value.get_uint64().value_unsafe())); break;
    case dom::element_type::DOUBLE: cell.value = GridValue(value.get_double().value_unsafe()); break;
    default: cell.value = compoundCell(value); break;
  }
  return cell;
}

// The shown details of "specs" as sent; a missing key is null, and so are the network details
// when "net" is not an object.
void readSpecs(const dom::object& specs, std::array<Cell, kSpecCount>& cells) {
  std::array<const dom::element*, kSpecCount> found{};
  std::array<dom::element, kSpecCount> values;
  dom::element net;
  bool hasNet = false;
  for (const dom::key_value_pair member : specs) {
    const int s = specKey(member.key);
    if (s == -2) {
      net = member.value;
      hasNet = true;
      continue;
    }
    if (s < 0 || (s >= int(kFirstNet) && s <= int(kLastNet))) continue;
    values[std::size_t(s)] = member.value;
    found[std::size_t(s)] = &values[std::size_t(s)];
  }
  if (hasNet && net.is_object()) {
    const dom::object netObject = net.get_object().value_unsafe();
    for (const dom::key_value_pair member : netObject) {
      const int s = specKey(member.key);
      if (s < int(kFirstNet) || s > int(kLastNet)) continue;
      values[std::size_t(s)] = member.value;
      found[std::size_t(s)] = &values[std::size_t(s)];
    }
  }
  for (std::size_t s = 0; s < kSpecCount; ++s) cells[s] = found[s] ? cellOf(*found[s]) : Cell();
}

}  // namespace

void readSpecsOf(const dom::object& entry, std::array<Cell, kSpecCount>& cells) {
  dom::element specs;
  bool found = false;
  for (const dom::key_value_pair member : entry) {
    if (member.key.size() == 5 && dom_members::sameKey(member.key, "specs")) {
      specs = member.value;
      found = true;
    }
  }
  if (found && specs.is_object()) {
    const dom::object object = specs.get_object().value_unsafe();
    readSpecs(object, cells);
  } else {
    cells.fill(Cell());
  }
}

void readEntry(const dom::object& object, Entry& entry, bool withSpecs) {
  const Members m(object, orderKey, kKeyNames, kAnOrder);
  entry.id = m.integer(KId);
  entry.price = m.number(KPrice);
  entry.mrl = m.integer(KMrl);
  entry.image = m.text(KImage);
  entry.currency = m.text(KCurrency);
  entry.spend = m.number(KSpend);
  entry.ct = m.integer(KCt);
  const dom::element& specs = m.required(KSpecs);
  if (!specs.is_object()) kAnOrder.fail(kKeyNames[KSpecs], "is not an object");
  entry.si = m.integer(KSi);
  entry.rating = m.optionalNumber(KMyPastRating);
  entry.monContainer = m.integer(KMonContainer);
  entry.flashbid = m.flag(KFlashbid);
  entry.paused = m.flag(KPaused);
  entry.online = m.flag(KOnline);
  m.number(KFee);
  m.number(KCreationFee);
  if (withSpecs) {
    const dom::object specsObject = specs.get_object().value_unsafe();
    readSpecs(specsObject, entry.specs);
  }
}

Entry entryOf(const Order& order, Storage& storage) {
  Entry e;
  e.id = order.id;
  e.mrl = order.mrl;
  e.ct = order.ct;
  e.si = order.si;
  e.price = order.price;
  e.spend = order.spend;
  e.rating = order.myPastRating;
  e.flashbid = order.flashbid;
  e.paused = order.paused;
  e.online = order.online;
  e.monContainer = order.monContainer;
  storage.image = order.image.toStdString();
  storage.currency = order.currency.toStdString();
  e.image = storage.image;
  e.currency = storage.currency;
  const json::value* net = order.specs.if_contains("net");
  for (std::size_t s = 0; s < kSpecCount; ++s) {
    const bool inNet = s >= kFirstNet && s <= kLastNet;
    const json::object* holder = !inNet ? &order.specs : net && net->is_object() ? &net->get_object() : nullptr;
    const json::value* value = holder ? holder->if_contains(kSpecKeys[s]) : nullptr;
    Cell cell;
    if (value && value->is_string()) {
      storage.texts[s] = std::string(value->get_string());
      cell.isText = true;
      cell.utf8 = storage.texts[s];
    } else if (value) {
      cell.value = GridValue::fromJson(*value);
    }
    e.specs[s] = std::move(cell);
  }
  return e;
}

}  // namespace order_entries
