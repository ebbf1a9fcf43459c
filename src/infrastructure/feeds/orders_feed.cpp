#include "infrastructure/feeds/orders_feed.h"

#include "domain/fields/order_fields.h"
#include "foundation/exact_json.h"
#include "foundation/json_fields.h"
#include "foundation/json_text.h"
#include "foundation/text_forms.h"
#include "infrastructure/net/endpoints.h"
#include "infrastructure/feeds/dom_members.h"
#include "infrastructure/feeds/simdjson_input.h"
#include "infrastructure/feeds/text_cell_ids.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <boost/json.hpp>
#include <limits>
#include <simdjson.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_map>

namespace json = boost::json;

namespace {

// The fields of an order row, in table order.
using namespace order_fields;

// The server details a row shows, as "specs" (or its "net") names them, in row order.
constexpr std::size_t kSpecCount = MyPastRating - 1 - SpecsMb;
constexpr std::string_view kSpecKeys[kSpecCount] = {"mb", "cpu", "cpus", "ram", "disk", "disk_speed", "gpu", "gpuram",
                                           "cc", "down", "up", "pcie_rev", "pcie_width", "backend_version"};
constexpr std::size_t kFirstNet = SpecsNetCc - SpecsMb, kLastNet = SpecsNetUp - SpecsMb;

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

// The table entries of a column's numbers and booleans, remembered by kind and bits: prices and
// server details repeat a few values, and a remembered one costs a fraction of finding it among
// the column's values. A value not remembered is looked up and takes the place of its slot.
class ScalarIds {
 public:
  std::uint32_t id(GridTable& table, std::size_t column, const GridValue& value) {
    std::uint64_t bits = 0;
    if (value.isBool()) {
      bits = value.toBool();
    } else if (value.isInt()) {
      bits = static_cast<std::uint64_t>(value.toInt());
    } else {
      const double number = value.toDouble();
      std::memcpy(&bits, &number, sizeof bits);
    }
    const auto kind = static_cast<std::uint8_t>(value.raw().index());
    Slot& slot = slots_[((bits ^ kind) * 0x9E3779B97F4A7C15ULL) >> (64 - kSlotBits)];
    if (slot.id != GridTable::kAbsent && slot.bits == bits && slot.kind == kind) return slot.id;
    slot = Slot{bits, table.intern(column, value), kind};
    return slot.id;
  }

 private:
  static constexpr unsigned kSlotBits = 6;
  struct Slot {
    std::uint64_t bits = 0;
    std::uint32_t id = GridTable::kAbsent;
    std::uint8_t kind = 0;
  };
  std::array<Slot, 1u << kSlotBits> slots_{};
};

// Writes the rows of the orders into a table, each repeated value once.
class RowWriter {
 public:
  RowWriter(GridTable& table, const OrderRowContext& context) : table_(table), context_(context) {
    for (std::size_t f = 0; f < kFieldCount; ++f) nullIds_[f] = table_.intern(f, GridValue());
    for (std::size_t f : {Paused, Online}) {
      boolIds_[f][0] = table_.intern(f, GridValue(false));
      boolIds_[f][1] = table_.intern(f, GridValue(true));
    }
    noRig_ = table_.intern(RigName, GridValue(QString()));
    noLink_ = table_.intern(WorkerLink, GridValue(QString()));
    for (std::int64_t mon = 0; mon < 4; ++mon) statusIds_[mon] = table_.intern(Status, GridValue(Order::statusText(mon)));
    progressIds_.fill(GridTable::kAbsent);
    // A binding that is not a whole number never matches.
    for (const WorkerCredentials& credential : context_.credentials) {
      bool whole = false;
      const qlonglong server = credential.rentedServer.toLongLong(&whole);
      if (whole) bound_.emplace_back(server, &credential);
    }
  }

  // Writes row `r`, which the table already has.
  void write(std::size_t r, const Entry& e) {
    writeOrder(r, e);
    writeSpecs(r, e.specs);
  }

  // The cells of the order itself. The server's details are other columns, which another thread
  // may write at the same time.
  void writeOrder(std::size_t r, const Entry& e) {
    table_.set(r, Id, GridValue(e.id));
    const auto [rig, link] = workerIds(e);
    table_.setId(r, RigName, rig);
    table_.setId(r, WorkerLink, link);
    table_.setId(r, Paused, boolIds_[Paused][e.paused]);
    table_.setId(r, Online, boolIds_[Online][e.online]);
    table_.setId(r, Status, statusIds_[e.monContainer >= 0 && e.monContainer < 3 ? e.monContainer : 3]);
    table_.setId(r, Progress, progressId(OrdersFeed::completion(e.ct, e.mrl, context_.nowSec)));
    table_.setId(r, Price, scalars_[Price].id(table_, Price, GridValue(e.price)));
    table_.setId(r, Mrl, mrlId(e.mrl));
    table_.setId(r, Image, texts_[Image].id(table_, Image, e.image));
    table_.setId(r, Currency, texts_[Currency].id(table_, Currency, e.currency));
    table_.setId(r, Spend, scalars_[Spend].id(table_, Spend, GridValue(e.spend)));
    constexpr std::int64_t kLatestSeconds = std::numeric_limits<std::int64_t>::max() / 1000;
    table_.set(r, Ct, GridValue(created_.text(std::clamp(e.ct, -kLatestSeconds, kLatestSeconds) * 1000)));
    table_.set(r, Si, GridValue(e.si));
    table_.setId(r, MyPastRating, e.rating ? scalars_[MyPastRating].id(table_, MyPastRating, GridValue(*e.rating)) : nullIds_[MyPastRating]);
  }

  // The server's details, as sent.
  void writeSpecs(std::size_t r, const std::array<Cell, kSpecCount>& specs) {
    for (std::size_t s = 0; s < kSpecCount; ++s) {
      const std::size_t f = SpecsMb + s;
      const Cell& cell = specs[s];
      table_.setId(r, f, cell.isText ? texts_[f].id(table_, f, cell.utf8)
                         : cell.value.isNull() ? nullIds_[f]
                         : cell.value.isText()   ? table_.intern(f, cell.value)
                                                 : scalars_[f].id(table_, f, cell.value));
    }
  }

 private:
  // Rig name and worker link: for a spot order, those of the worker kept for its server.
  std::pair<std::uint32_t, std::uint32_t> workerIds(const Entry& e) {
    if (!e.flashbid) return {noRig_, noLink_};
    const auto known = workers_.find(e.si);
    if (known != workers_.end()) return known->second;
    std::pair<std::uint32_t, std::uint32_t> ids{noRig_, noLink_};
    const auto first = std::find_if(bound_.begin(), bound_.end(), [&](const auto& b) { return b.first == e.si; });
    if (first != bound_.end()) {
      const WorkerCredentials* credential = first->second;
      // Without a stored farm id no worker page can be named: the link opens the farm list,
      // where the person picks the farm.
      const QString farms = Endpoints::current().hiveConsoleBase + QStringLiteral("/farms/");
      const QString link = context_.farmId && !context_.farmId->isEmpty()
                               ? farms + *context_.farmId + QStringLiteral("/workers/") + credential->id + QStringLiteral("/")
                               : farms;
      ids = {table_.intern(RigName, GridValue(credential->name)), table_.intern(WorkerLink, GridValue(link))};
    }
    workers_.emplace(e.si, ids);
    return ids;
  }

  std::uint32_t progressId(int percent) {
    std::uint32_t& id = progressIds_[static_cast<std::size_t>(percent)];
    if (id == GridTable::kAbsent) id = table_.intern(Progress, GridValue(QString::number(percent) + QLatin1Char('%')));
    return id;
  }

  std::uint32_t mrlId(std::int64_t mrl) {
    const auto known = mrls_.find(mrl);
    if (known != mrls_.end()) return known->second;
    const std::uint32_t id = table_.intern(Mrl, GridValue(OrdersFeed::rentalLengthText(mrl)));
    mrls_.emplace(mrl, id);
    return id;
  }

  GridTable& table_;
  const OrderRowContext& context_;
  std::array<std::uint32_t, kFieldCount> nullIds_{};
  std::array<std::array<std::uint32_t, 2>, kFieldCount> boolIds_{};
  std::uint32_t noRig_ = 0, noLink_ = 0;
  std::array<std::uint32_t, 4> statusIds_{};  // Deploying, Failed, Deployed, unknown
  std::array<std::uint32_t, 101> progressIds_{};
  std::unordered_map<std::int64_t, std::uint32_t> mrls_;
  std::unordered_map<std::int64_t, std::pair<std::uint32_t, std::uint32_t>> workers_;
  std::vector<std::pair<std::int64_t, const WorkerCredentials*>> bound_;  // kept credentials by server, in order
  std::array<TextCellIds, kFieldCount> texts_;
  std::array<ScalarIds, kFieldCount> scalars_;
  text_forms::LocalDateTimes created_;
};

// --- The quick reader: simdjson's document, checked as Order::fromJson checks an entry. ---

namespace dom = simdjson::dom;

// From how many orders a second thread writes the server details.
constexpr std::size_t kAlongsideFrom = 2048;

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

// The details of an entry's "specs" (the last one sent), all null when it is not an object.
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

// Checks every field of the entry and reads what the row needs; the server's details only when
// `withSpecs` (they may be read by another thread).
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

// --- Entries of the general reader's orders. ---

// The texts a Cell or an Entry points to, kept while the row is written.
struct Storage {
  std::string image, currency;
  std::array<std::string, kSpecCount> texts;
};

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

}  // namespace

struct OrdersFeed::Parser : simdjson_input::DomParser {};

OrdersFeed::OrdersFeed() : parsers_(std::make_unique<ParserPool<Parser>>()) {}
OrdersFeed::~OrdersFeed() = default;

const std::vector<QString>& OrdersFeed::fields() { return order_fields::names(); }

GridTable OrdersFeed::read(const QByteArray& bytes, const OrderRowContext& context) {
  const auto parser = parsers_->take();

  dom::element document;
  const simdjson::error_code error = parser->parse(bytes, document);
  // Numbers past 64 bits or past the largest double: the general reader takes them.
  if (error == simdjson::NUMBER_ERROR) return readExactly(bytes, context);
  if (error) throw std::runtime_error("the reply is not valid JSON");

  if (!document.is_object()) throw std::runtime_error("the reply is not an object");
  dom::element status, orders;
  bool hasStatus = false, hasOrders = false;
  const dom::object reply = document.get_object().value_unsafe();
  for (const dom::key_value_pair member : reply) {
    if (member.key == "status") {
      status = member.value;
      hasStatus = true;
    } else if (member.key == "orders") {
      orders = member.value;
      hasOrders = true;
    }
  }
  if (!hasStatus || !status.is_string() || status.get_string().value_unsafe() != "ok")
    throw json_fields::RefusedReply("Orders request failed.");
  if (!hasOrders || !orders.is_array()) throw std::runtime_error("\"orders\" is not a list");

  const dom::array list = orders.get_array().value_unsafe();
  GridTable table(fields());
  table.expectRows(list.size());
  table.addRows(list.size());
  RowWriter writer(table, context);
  // A long list: the server's details are written by a second thread while this one checks
  // each order and writes the rest. The document is only read, by both.
  const bool alongside = list.size() >= kAlongsideFrom;
  std::atomic<bool> stop{false};
  std::thread details;
  if (alongside) {
    details = std::thread([&list, &writer, &stop] {
      std::array<Cell, kSpecCount> cells;
      std::size_t r = 0;
      for (const dom::element item : list) {
        if (stop.load(std::memory_order_relaxed) || !item.is_object()) break;
        const dom::object object = item.get_object().value_unsafe();
        readSpecsOf(object, cells);
        writer.writeSpecs(r++, cells);
      }
    });
  }
  struct Join {
    std::thread& thread;
    std::atomic<bool>& stop;
    ~Join() {
      stop = true;  // a failed read needs no more details
      if (thread.joinable()) thread.join();
    }
  } join{details, stop};
  Entry entry;
  std::size_t r = 0;
  for (const dom::element item : list) {
    if (!item.is_object()) throw std::runtime_error("an order is not an object");
    const dom::object object = item.get_object().value_unsafe();
    readEntry(object, entry, !alongside);
    if (alongside) writer.writeOrder(r++, entry);
    else writer.write(r++, entry);
  }
  // Every entry checked: the details run to their end.
  if (details.joinable()) details.join();
  return table;
}

GridTable OrdersFeed::readExactly(const QByteArray& bytes, const OrderRowContext& context) {
  const json::value body = parse(bytes);
  const std::vector<Order> all = orders(body);
  GridTable table(fields());
  table.addRows(all.size());
  RowWriter writer(table, context);
  Storage storage;
  for (std::size_t r = 0; r < all.size(); ++r) writer.write(r, entryOf(all[r], storage));
  return table;
}

json::value OrdersFeed::parse(const QByteArray& bytes) {
  json::error_code ec;
  // Numbers exactly, as the quick reader reads them; big replies into their own arena, freed
  // with the value.
  json::value body = exact_json::parse(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), ec, true);
  if (ec) throw std::runtime_error("the reply is not valid JSON");
  return body;
}

std::vector<Order> OrdersFeed::orders(const json::value& body) {
  json_fields::requireOk(body, "Orders request failed.");
  const json::value* list = json_fields::objectOf(body).if_contains("orders");
  if (!list || !list->is_array()) throw std::runtime_error("\"orders\" is not a list");
  std::vector<Order> out;
  out.reserve(list->get_array().size());
  for (const json::value& entry : list->get_array()) {
    if (!entry.is_object()) throw std::runtime_error("an order is not an object");
    out.push_back(Order::fromJson(entry.get_object()));
  }
  return out;
}

GridRow OrdersFeed::row(const Order& order, const OrderRowContext& context) {
  GridTable table(fields());
  table.addRows(1);
  RowWriter writer(table, context);
  Storage storage;
  writer.write(0, entryOf(order, storage));
  return table.row(0);
}

int OrdersFeed::completion(std::int64_t ct, std::int64_t mrl, std::int64_t nowSec) {
  // In doubles: a reply's numbers may be anything, and whole seconds of real dates are exact.
  if (static_cast<double>(nowSec) >= static_cast<double>(ct) + static_cast<double>(mrl)) return 100;
  const double percent = static_cast<double>(nowSec - ct) / static_cast<double>(mrl) * 100.0;
  return static_cast<int>(std::clamp(percent, 0.0, 100.0));
}

QString OrdersFeed::rentalLengthText(std::int64_t mrl) {
  const QString hms = text_forms::durationHms(mrl);
  return hms.size() >= 8 ? hms : hms.rightJustified(8, QLatin1Char('0'));
}
