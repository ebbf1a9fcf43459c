#include "infrastructure/feeds/snapshot_feed.h"

#include "domain/fields/flashbid_fields.h"
#include "foundation/exact_json.h"
#include "foundation/text_forms.h"
#include "infrastructure/feeds/dom_members.h"
#include "infrastructure/feeds/simdjson_input.h"
#include "infrastructure/feeds/text_cell_ids.h"

#include <array>
#include <boost/json.hpp>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <simdjson.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

namespace json = boost::json;

namespace {

// --- What both readers share: the fields, the keys, the failure texts, the "cuda" number. ---

using namespace flashbid_fields;

// The keys of a server, in the order they are checked.
enum ServerKey : std::size_t {
  SOnline, SOnDemandRented, SWorkingProperly, SMaxRentalLength, SBids, SCpu, SCores, SThreads, SRam, SGpus, SCuda, SCc,
  SHost, SReliability, SMinBid, SEnergyPrice, kServerKeyCount
};
constexpr std::string_view kServerKeys[kServerKeyCount] = {
    "online", "on_demand_rented", "working_properly", "max_rental_length", "bids", "cpu", "cores", "threads",
    "ram", "gpus", "cuda", "cc", "host", "reliability", "min_bid", "energy_price"};

enum BidKey : std::size_t { BOwner, BId, BActive, BToCache, BCached, BPrice, BCurrency, BPl, BBidTooLow, kBidKeyCount };
constexpr std::string_view kBidKeys[kBidKeyCount] = {"owner", "id", "active", "to_cache", "cached",
                                                     "price", "currency", "pl", "bid_too_low"};

enum GpuKey : std::size_t { GPl, GMemLock, GCoreLock, GMemOffset, GCoreOffset, GModel, kGpuKeyCount };
constexpr std::string_view kGpuKeys[kGpuKeyCount] = {"pl", "mem_lock", "core_lock", "mem_offset", "core_offset", "model"};

constexpr std::size_t kListCount = 5;  // the GPU keys holding lists of integers, GPl to GCoreOffset

const QString kErrorRigId = QStringLiteral("error");
const QString kNoGpus = QStringLiteral("No GPUs on server ");

// Where a failure is: a server, and within it maybe one of its bids or GPUs.
struct Place {
  std::string_view server;
  const char* item = nullptr;  // "bid", "GPU"
  std::size_t index = 0;       // from 1

  // The id as a failure names it: it comes from the snapshot and goes to the log, so control
  // characters are written as escapes and a long id is cut, lest it forge or flood log lines.
  std::string shownServer() const {
    constexpr std::size_t kLongest = 40;
    std::string text;
    for (std::size_t i = 0; i < server.size() && i < kLongest; ++i) {
      const unsigned char c = static_cast<unsigned char>(server[i]);
      if (c < 0x20 || c == 0x7f || c == '"' || c == '\\') {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
        text += escaped;
      } else {
        text += static_cast<char>(c);
      }
    }
    if (server.size() > kLongest) text += "…";
    return text;
  }
  std::string prefix() const {
    std::string text = "server \"" + shownServer() + "\": ";
    if (item) text += std::string(item) + " " + std::to_string(index) + ": ";
    return text;
  }
  [[noreturn]] void fail(std::string_view key, const char* what) const {
    throw std::runtime_error(prefix() + "\"" + std::string(key) + "\" " + what);
  }
  [[noreturn]] void notAnObject() const {
    if (!item) throw std::runtime_error("server \"" + shownServer() + "\" is not an object");
    throw std::runtime_error("server \"" + shownServer() + "\": " + item + " " + std::to_string(index) +
                             " is not an object");
  }
};

using namespace dom_members;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A decimal number written as a whole: an optional sign, digits with an optional point (at least
// one digit), an optional exponent. Blanks, "inf", "nan", hexadecimal and anything after the
// number are refused, and so is a number past what a double holds.
std::optional<double> decimalNumber(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < n && isDigit(text[i])) ++i, ++digits;
  if (i < n && text[i] == '.') {
    ++i;
    while (i < n && isDigit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t exponentDigits = 0;
    while (i < n && isDigit(text[i])) ++i, ++exponentDigits;
    if (exponentDigits == 0) return std::nullopt;
  }
  if (i != n) return std::nullopt;
  // from_chars takes no "+"; a "-" it reads itself.
  const std::size_t from = text[0] == '+' ? 1 : 0;
  double value = 0;
  const auto result = std::from_chars(text.data() + from, text.data() + n, value);
  if (result.ec != std::errc() || result.ptr != text.data() + n) return std::nullopt;
  return value;
}

// The id as the number the rig id column holds, when it is plain decimal digits that read back
// to the same text ("0", "20001"; not "007", "+5", "-5" or past 64 bits).
std::optional<std::int64_t> plainId(std::string_view id) {
  if (id.empty() || id.size() > 19 || (id.size() > 1 && id[0] == '0')) return std::nullopt;
  for (char c : id)
    if (!isDigit(c)) return std::nullopt;
  std::int64_t value = 0;
  const auto result = std::from_chars(id.data(), id.data() + id.size(), value);
  if (result.ec != std::errc() || result.ptr != id.data() + id.size()) return std::nullopt;
  return value;
}

// --- The general reader. ---

const json::value* member(const json::object& object, std::string_view key) { return object.if_contains(key); }

const json::value& required(const json::object& object, std::string_view key, const Place& at) {
  const json::value* v = member(object, key);
  if (!v) at.fail(key, kMissing);
  return *v;
}

bool boolean(const json::object& object, std::string_view key, const Place& at) {
  const json::value& v = required(object, key, at);
  if (!v.is_bool()) at.fail(key, kNotBoolean);
  return v.get_bool();
}

std::optional<std::int64_t> asInteger(const json::value& v) {
  if (v.is_int64()) return v.get_int64();
  if (v.is_uint64() && v.get_uint64() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return static_cast<std::int64_t>(v.get_uint64());
  return std::nullopt;
}

std::int64_t integer(const json::object& object, std::string_view key, const Place& at) {
  const auto value = asInteger(required(object, key, at));
  if (!value) at.fail(key, kNotInteger);
  return *value;
}

double number(const json::object& object, std::string_view key, const Place& at) {
  const json::value& v = required(object, key, at);
  if (v.is_double()) return v.get_double();
  if (v.is_int64()) return static_cast<double>(v.get_int64());
  if (v.is_uint64()) return static_cast<double>(v.get_uint64());
  at.fail(key, kNotNumber);
}

std::string_view text(const json::object& object, std::string_view key, const Place& at) {
  const json::value& v = required(object, key, at);
  if (!v.is_string()) at.fail(key, kNotText);
  return v.get_string();
}

QString qText(std::string_view utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

const json::array& list(const json::object& object, std::string_view key, const Place& at) {
  const json::value& v = required(object, key, at);
  if (!v.is_array()) at.fail(key, kNotList);
  return v.get_array();
}

std::vector<std::int64_t> integers(const json::object& object, std::string_view key, const Place& at) {
  const json::value& v = required(object, key, at);
  if (!v.is_array()) at.fail(key, kNotIntegers);
  std::vector<std::int64_t> out;
  out.reserve(v.get_array().size());
  for (const json::value& item : v.get_array()) {
    const auto value = asInteger(item);
    if (!value) at.fail(key, kNotIntegers);
    out.push_back(*value);
  }
  return out;
}

SnapshotServerBid bidOf(const json::value& value, const Place& at) {
  if (!value.is_object()) at.notAnObject();
  const json::object& o = value.get_object();
  SnapshotServerBid bid;
  bid.owner = integer(o, kBidKeys[BOwner], at);
  bid.id = integer(o, kBidKeys[BId], at);
  bid.active = boolean(o, kBidKeys[BActive], at);
  boolean(o, kBidKeys[BToCache], at);
  boolean(o, kBidKeys[BCached], at);
  bid.price = number(o, kBidKeys[BPrice], at);
  text(o, kBidKeys[BCurrency], at);
  bid.pl = integer(o, kBidKeys[BPl], at);
  boolean(o, kBidKeys[BBidTooLow], at);
  return bid;
}

SnapshotServerGpu gpuOf(const json::value& value, const Place& at) {
  if (!value.is_object()) at.notAnObject();
  const json::object& o = value.get_object();
  SnapshotServerGpu gpu;
  gpu.pl = integers(o, kGpuKeys[GPl], at);
  gpu.memLock = integers(o, kGpuKeys[GMemLock], at);
  gpu.coreLock = integers(o, kGpuKeys[GCoreLock], at);
  gpu.memOffset = integers(o, kGpuKeys[GMemOffset], at);
  gpu.coreOffset = integers(o, kGpuKeys[GCoreOffset], at);
  gpu.model = qText(text(o, kGpuKeys[GModel], at));
  return gpu;
}

// The server, or nothing when it is not open for bidding.
std::optional<SnapshotServer> serverOf(std::string_view id, const json::value& value) {
  Place at{id};
  if (!value.is_object()) at.notAnObject();
  const json::object& o = value.get_object();
  if (!boolean(o, kServerKeys[SOnline], at)) return std::nullopt;
  if (boolean(o, kServerKeys[SOnDemandRented], at)) return std::nullopt;
  if (!boolean(o, kServerKeys[SWorkingProperly], at)) return std::nullopt;
  const std::int64_t mrl = integer(o, kServerKeys[SMaxRentalLength], at);
  if (mrl <= 0) return std::nullopt;

  SnapshotServer s;
  s.id = qText(id);
  s.maxRentalLength = mrl;
  const json::array& bids = list(o, kServerKeys[SBids], at);
  s.bids.reserve(bids.size());
  for (std::size_t i = 0; i < bids.size(); ++i) s.bids.push_back(bidOf(bids[i], Place{id, "bid", i + 1}));
  s.cpu = qText(text(o, kServerKeys[SCpu], at));
  s.cores = integer(o, kServerKeys[SCores], at);
  s.threads = integer(o, kServerKeys[SThreads], at);
  s.ram = number(o, kServerKeys[SRam], at);
  const json::array& gpus = list(o, kServerKeys[SGpus], at);
  s.gpus.reserve(gpus.size());
  for (std::size_t i = 0; i < gpus.size(); ++i) s.gpus.push_back(gpuOf(gpus[i], Place{id, "GPU", i + 1}));
  const auto cuda = decimalNumber(text(o, kServerKeys[SCuda], at));
  if (!cuda) at.fail(kServerKeys[SCuda], kNotNumber);
  s.cuda = *cuda;
  s.cc = qText(text(o, kServerKeys[SCc], at));
  s.host = integer(o, kServerKeys[SHost], at);
  s.reliability = number(o, kServerKeys[SReliability], at);
  s.minBid = number(o, kServerKeys[SMinBid], at);
  s.energyPrice = number(o, kServerKeys[SEnergyPrice], at);
  return s;
}

// --- The quick reader: simdjson's document, checked as the general reader checks it. ---

namespace dom = simdjson::dom;

// The one name a key can be, picked by its length and a letter, then compared in full.
int serverKey(std::string_view key) {
  if (key.empty()) return -1;
  int k = -1;
  switch (key.size()) {
    case 2: k = SCc; break;
    case 3: k = key[0] == 'c' ? SCpu : SRam; break;
    case 4: k = key[0] == 'b' ? SBids : key[0] == 'g' ? SGpus : key[0] == 'c' ? SCuda : SHost; break;
    case 5: k = SCores; break;
    case 6: k = SOnline; break;
    case 7: k = key[0] == 't' ? SThreads : SMinBid; break;
    case 11: k = SReliability; break;
    case 12: k = SEnergyPrice; break;
    case 16: k = key[0] == 'o' ? SOnDemandRented : SWorkingProperly; break;
    case 17: k = SMaxRentalLength; break;
    default: return -1;
  }
  return sameKey(key, kServerKeys[k]) ? k : -1;
}

int bidKey(std::string_view key) {
  if (key.empty()) return -1;
  int k = -1;
  switch (key.size()) {
    case 2: k = key[0] == 'i' ? BId : BPl; break;
    case 5: k = key[0] == 'o' ? BOwner : BPrice; break;
    case 6: k = key[0] == 'a' ? BActive : BCached; break;
    case 8: k = key[0] == 't' ? BToCache : BCurrency; break;
    case 11: k = BBidTooLow; break;
    default: return -1;
  }
  return sameKey(key, kBidKeys[k]) ? k : -1;
}

int gpuKey(std::string_view key) {
  int k = -1;
  switch (key.size()) {
    case 2: k = GPl; break;
    case 5: k = GModel; break;
    case 8: k = GMemLock; break;
    case 9: k = GCoreLock; break;
    case 10: k = GMemOffset; break;
    case 11: k = GCoreOffset; break;
    default: return -1;
  }
  return sameKey(key, kGpuKeys[k]) ? k : -1;
}

template <std::size_t N>
using Members = DomMembers<N, Place>;

// A server as read, for its row.
struct Entry {
  std::string_view id, cpu, cc, cuda;
  std::int64_t cores = 0, threads = 0, mrl = 0, host = 0;
  double ram = 0, cudaValue = 0, reliability = 0, minBid = 0, energyPrice = 0;
  std::vector<SnapshotServerBid> bids;   // kept between servers for its room
  std::vector<std::uint32_t> gpus;       // ids of the GPUs' texts (GpuTexts)
  std::string_view firstModel;
};

// The texts of the distinct GPUs: a snapshot has a few dozen kinds of card, each on thousands
// of servers, so each kind's text is written once and found again by its values.
class GpuTexts {
 public:
  using Lists = std::array<std::vector<std::int64_t>, kListCount>;

  std::uint32_t id(std::string_view model, const Lists& lists) {
    std::uint64_t h = intern_hash::text(model.data(), model.size(), 0x6700000000000000ULL);
    for (const auto& l : lists) {
      h = intern_hash::mix(h ^ l.size());
      for (std::int64_t v : l) h = intern_hash::mix(h ^ static_cast<std::uint64_t>(v));
    }
    if (slots_.empty()) slots_.assign(64, kEmpty);
    std::size_t mask = slots_.size() - 1;
    for (std::size_t s = h & mask;; s = (s + 1) & mask) {
      const std::uint32_t at = slots_[s];
      if (at == kEmpty) break;
      const Gpu& g = gpus_[at];
      if (g.hash == h && g.model == model && g.lists == lists) return at;
    }
    Gpu g;
    g.hash = h;
    g.model.assign(model);
    g.lists = lists;
    snapshot_text::appendGpu(g.text, model, lists[0], lists[1], lists[2], lists[3], lists[4]);
    const auto id = static_cast<std::uint32_t>(gpus_.size());
    gpus_.push_back(std::move(g));
    if (gpus_.size() * 2 > slots_.size()) {
      slots_.assign(slots_.size() * 2, kEmpty);
      mask = slots_.size() - 1;
      for (std::uint32_t i = 0; i < gpus_.size(); ++i) place(i, mask);
    } else {
      place(id, mask);
    }
    return id;
  }
  const std::string& text(std::uint32_t id) const { return gpus_[id].text; }

 private:
  static constexpr std::uint32_t kEmpty = std::numeric_limits<std::uint32_t>::max();
  struct Gpu {
    std::uint64_t hash = 0;
    std::string model;
    Lists lists;
    std::string text;
  };
  void place(std::uint32_t id, std::size_t mask) {
    std::size_t s = gpus_[id].hash & mask;
    while (slots_[s] != kEmpty) s = (s + 1) & mask;
    slots_[s] = id;
  }
  std::vector<Gpu> gpus_;
  std::vector<std::uint32_t> slots_;
};

// The table entries of a column's numbers, remembered by kind and bits: most repeat a few values.
class ScalarIds {
 public:
  std::uint32_t id(GridTable& table, std::size_t column, std::int64_t value) {
    return lookup(table, column, static_cast<std::uint64_t>(value), 1, [value] { return GridValue(value); });
  }
  std::uint32_t id(GridTable& table, std::size_t column, double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return lookup(table, column, bits, 2, [value] { return GridValue(value); });
  }

 private:
  template <typename Make>
  std::uint32_t lookup(GridTable& table, std::size_t column, std::uint64_t bits, std::uint8_t kind, Make make) {
    Slot& slot = slots_[((bits ^ kind) * 0x9E3779B97F4A7C15ULL) >> (64 - kSlotBits)];
    if (slot.id != GridTable::kAbsent && slot.bits == bits && slot.kind == kind) return slot.id;
    slot = Slot{bits, table.intern(column, make()), kind};
    return slot.id;
  }
  static constexpr unsigned kSlotBits = 7;
  struct Slot {
    std::uint64_t bits = 0;
    std::uint32_t id = GridTable::kAbsent;
    std::uint8_t kind = 0;
  };
  std::array<Slot, 1u << kSlotBits> slots_{};
};

// Writes the rows of the servers into a table, each repeated value once.
class RowWriter {
 public:
  RowWriter(GridTable& table, GpuTexts& gpuTexts) : table_(table), gpuTexts_(gpuTexts) {
    noBids_ = table_.intern(Bids, GridValue(QStringLiteral("()")));
    errorId_ = table_.intern(RigId, GridValue(kErrorRigId));
  }

  void write(std::size_t r, const Entry& e) {
    if (e.gpus.empty()) {
      table_.setId(r, RigId, errorId_);
      table_.set(r, Gpus, GridValue(kNoGpus + qText(e.id)));
      return;
    }
    if (const auto plain = plainId(e.id)) table_.set(r, RigId, GridValue(*plain));
    else table_.set(r, RigId, GridValue(qText(e.id)));
    table_.setId(r, Bids, bidsId(e.bids));
    table_.setId(r, Cpu, texts_[Cpu].id(table_, Cpu, e.cpu));
    table_.setId(r, Cores, scalars_[Cores].id(table_, Cores, e.cores));
    table_.setId(r, Threads, scalars_[Threads].id(table_, Threads, e.threads));
    table_.setId(r, Ram, scalars_[Ram].id(table_, Ram, e.ram));
    const auto [gpus, oc] = gpuIds(e);
    table_.setId(r, Gpus, gpus);
    table_.setId(r, Oc, oc);
    table_.setId(r, Cuda, scalars_[Cuda].id(table_, Cuda, e.cudaValue));
    table_.setId(r, Mrl, scalars_[Mrl].id(table_, Mrl, e.mrl));
    table_.setId(r, Cc, texts_[Cc].id(table_, Cc, e.cc));
    table_.setId(r, Host, scalars_[Host].id(table_, Host, e.host));
    table_.setId(r, Reliability, scalars_[Reliability].id(table_, Reliability, e.reliability));
    table_.setId(r, MinBid, scalars_[MinBid].id(table_, MinBid, e.minBid));
    table_.setId(r, EnergyPrice, scalars_[EnergyPrice].id(table_, EnergyPrice, e.energyPrice));
    double current = 0.0;
    for (const SnapshotServerBid& b : e.bids) {
      if (!b.active) continue;
      current = b.price;
      break;
    }
    table_.setId(r, CurBid, scalars_[CurBid].id(table_, CurBid, current));
  }

 private:
  // Bids texts hardly repeat (each names its bids' ids) except that of no active bid.
  std::uint32_t bidsId(const std::vector<SnapshotServerBid>& bids) {
    bool any = false;
    for (const SnapshotServerBid& b : bids) any = any || b.active;
    if (!any) return noBids_;
    scratch_.clear();
    snapshot_text::appendActiveBids(scratch_, bids);
    return table_.intern(Bids, GridValue(QString::fromLatin1(scratch_.data(), static_cast<qsizetype>(scratch_.size()))));
  }

  // The "gpus" and "oc" texts of a server, found by the server's GPUs.
  std::pair<std::uint32_t, std::uint32_t> gpuIds(const Entry& e) {
    key_.assign(reinterpret_cast<const char*>(e.gpus.data()), e.gpus.size() * sizeof(std::uint32_t));
    const auto known = sets_.find(key_);
    if (known != sets_.end()) return known->second;
    scratch_ = "x";
    snapshot_text::appendInteger(scratch_, static_cast<std::int64_t>(e.gpus.size()));
    scratch_ += ' ';
    scratch_ += e.firstModel;
    const std::uint32_t gpus = table_.intern(Gpus, GridValue(qText(scratch_)));
    scratch_ = "[";
    for (std::size_t i = 0; i < e.gpus.size(); ++i) {
      if (i) scratch_ += ", ";
      scratch_ += gpuTexts_.text(e.gpus[i]);
    }
    scratch_ += ']';
    const std::uint32_t oc = table_.intern(Oc, GridValue(qText(scratch_)));
    sets_.emplace(key_, std::make_pair(gpus, oc));
    return {gpus, oc};
  }

  GridTable& table_;
  GpuTexts& gpuTexts_;
  std::uint32_t noBids_ = 0, errorId_ = 0;
  std::array<TextCellIds, kFieldCount> texts_;
  std::array<ScalarIds, kFieldCount> scalars_;
  std::unordered_map<std::string, std::pair<std::uint32_t, std::uint32_t>> sets_;  // by the GPUs' ids
  std::string key_, scratch_;
};

// Reads a server into `e`; false when it is not open for bidding.
bool readServer(std::string_view id, const dom::element& value, Entry& e, GpuTexts& gpuTexts, GpuTexts::Lists& lists) {
  Place at{id};
  if (!value.is_object()) at.notAnObject();
  const dom::object object = value.get_object().value_unsafe();
  const Members<kServerKeyCount> m(object, serverKey, kServerKeys, at);
  if (!m.boolean(SOnline)) return false;
  if (m.boolean(SOnDemandRented)) return false;
  if (!m.boolean(SWorkingProperly)) return false;
  e.mrl = m.integer(SMaxRentalLength);
  if (e.mrl <= 0) return false;

  e.id = id;
  e.bids.clear();
  std::size_t index = 0;
  for (const dom::element item : m.list(SBids)) {
    const Place bidAt{id, "bid", ++index};
    if (!item.is_object()) bidAt.notAnObject();
    const Members<kBidKeyCount> b(item.get_object().value_unsafe(), bidKey, kBidKeys, bidAt);
    SnapshotServerBid bid;
    bid.owner = b.integer(BOwner);
    bid.id = b.integer(BId);
    bid.active = b.boolean(BActive);
    b.boolean(BToCache);
    b.boolean(BCached);
    bid.price = b.number(BPrice);
    b.text(BCurrency);
    bid.pl = b.integer(BPl);
    b.boolean(BBidTooLow);
    e.bids.push_back(bid);
  }
  e.cpu = m.text(SCpu);
  e.cores = m.integer(SCores);
  e.threads = m.integer(SThreads);
  e.ram = m.number(SRam);
  e.gpus.clear();
  index = 0;
  for (const dom::element item : m.list(SGpus)) {
    const Place gpuAt{id, "GPU", ++index};
    if (!item.is_object()) gpuAt.notAnObject();
    const Members<kGpuKeyCount> g(item.get_object().value_unsafe(), gpuKey, kGpuKeys, gpuAt);
    for (std::size_t l = 0; l < kListCount; ++l) g.integers(GPl + l, lists[l]);
    const std::string_view model = g.text(GModel);
    if (index == 1) e.firstModel = model;
    e.gpus.push_back(gpuTexts.id(model, lists));
  }
  const auto cuda = decimalNumber(m.text(SCuda));
  if (!cuda) at.fail(kServerKeys[SCuda], kNotNumber);
  e.cudaValue = *cuda;
  e.cc = m.text(SCc);
  e.host = m.integer(SHost);
  e.reliability = m.number(SReliability);
  e.minBid = m.number(SMinBid);
  e.energyPrice = m.number(SEnergyPrice);
  return true;
}

// The top-level keys seen so far, to find an id sent twice (the general reader keeps such a
// server at its first place with its last value; the quick reader leaves that to it).
class KeySet {
 public:
  void reset(std::size_t expected) {
    std::size_t size = 64;
    while (size < expected * 2) size *= 2;
    if (slots_.size() != size) slots_.assign(size, Slot{});
    else std::fill(slots_.begin(), slots_.end(), Slot{});
  }
  // False when the key was there already.
  bool insert(std::string_view key) {
    const std::uint64_t h = intern_hash::text(key.data(), key.size(), 0x6b00000000000000ULL) | 1;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t s = h & mask;; s = (s + 1) & mask) {
      Slot& slot = slots_[s];
      if (slot.hash == 0) {
        slot = Slot{h, key};
        return true;
      }
      if (slot.hash == h && slot.key == key) return false;
    }
  }

 private:
  struct Slot {
    std::uint64_t hash = 0;
    std::string_view key;
  };
  std::vector<Slot> slots_;
};

}  // namespace

struct SnapshotFeed::Parser : simdjson_input::DomParser {
  KeySet keys;
  Entry entry;
  GpuTexts::Lists lists;
};

SnapshotFeed::SnapshotFeed() : parsers_(std::make_unique<ParserPool<Parser>>()) {}
SnapshotFeed::~SnapshotFeed() = default;

const std::vector<QString>& SnapshotFeed::fields() { return flashbid_fields::names(); }

GridTable SnapshotFeed::read(const QByteArray& bytes) {
  const auto parser = parsers_->take();
  dom::element document;
  const simdjson::error_code error = parser->parse(bytes, document);
  // Numbers past 64 bits or past the largest double: the general reader takes them.
  if (error == simdjson::NUMBER_ERROR) return rows(servers(bytes));
  if (error) throw std::runtime_error("the snapshot is not valid JSON");
  if (!document.is_object()) throw std::runtime_error("the snapshot is not an object");
  const dom::object snapshot = document.get_object().value_unsafe();

  const std::size_t count = snapshot.size();
  parser->keys.reset(count);
  for (const dom::key_value_pair server : snapshot)
    if (!parser->keys.insert(server.key)) return rows(servers(bytes));

  GridTable table(fields());
  table.expectRows(count);
  GpuTexts gpuTexts;
  RowWriter writer(table, gpuTexts);
  Entry& entry = parser->entry;
  for (const dom::key_value_pair server : snapshot) {
    if (!readServer(server.key, server.value, entry, gpuTexts, parser->lists)) continue;
    writer.write(table.addRows(1), entry);
  }
  return table;
}

json::value SnapshotFeed::parse(const QByteArray& bytes) {
  json::error_code ec;
  // Big documents are parsed into their own arena, freed with the value.
  json::value document = exact_json::parse(std::string_view(bytes.constData(), std::size_t(bytes.size())), ec, true);
  if (ec) throw std::runtime_error("the snapshot is not valid JSON");
  return document;
}

std::vector<SnapshotServer> SnapshotFeed::servers(const QByteArray& bytes) { return servers(parse(bytes)); }

std::vector<SnapshotServer> SnapshotFeed::servers(const json::value& document) {
  if (!document.is_object()) throw std::runtime_error("the snapshot is not an object");
  std::vector<SnapshotServer> out;
  for (const json::key_value_pair& entry : document.get_object()) {
    std::optional<SnapshotServer> server = serverOf(entry.key(), entry.value());
    if (server) out.push_back(std::move(*server));
  }
  return out;
}

GridRow SnapshotFeed::row(const SnapshotServer& s) {
  GridRow row;
  const std::vector<QString>& f = fields();
  if (s.gpus.empty()) {
    row.append(f[RigId], GridValue(kErrorRigId));
    row.append(f[Gpus], GridValue(kNoGpus + s.id));
    return row;
  }
  row.reserve(kFieldCount);
  const QByteArray id = s.id.toUtf8();
  const auto plain = plainId(std::string_view(id.constData(), static_cast<std::size_t>(id.size())));
  row.append(f[RigId], plain ? GridValue(*plain) : GridValue(s.id));
  row.append(f[Bids], GridValue(snapshot_text::activeBids(s.bids)));
  row.append(f[Cpu], GridValue(s.cpu));
  row.append(f[Cores], GridValue(s.cores));
  row.append(f[Threads], GridValue(s.threads));
  row.append(f[Ram], GridValue(s.ram));
  row.append(f[Gpus], GridValue(QStringLiteral("x") + QString::number(s.gpus.size()) + QLatin1Char(' ') + s.gpus.front().model));
  row.append(f[Oc], GridValue(snapshot_text::gpus(s.gpus)));
  row.append(f[Cuda], GridValue(s.cuda));
  row.append(f[Mrl], GridValue(s.maxRentalLength));
  row.append(f[Cc], GridValue(s.cc));
  row.append(f[Host], GridValue(s.host));
  row.append(f[Reliability], GridValue(s.reliability));
  row.append(f[MinBid], GridValue(s.minBid));
  row.append(f[EnergyPrice], GridValue(s.energyPrice));
  double current = 0.0;
  for (const SnapshotServerBid& b : s.bids) {
    if (b.active) {
      current = b.price;
      break;
    }
  }
  row.append(f[CurBid], GridValue(current));
  return row;
}

GridTable SnapshotFeed::rows(const std::vector<SnapshotServer>& servers) {
  GridTable table(fields());
  table.expectRows(servers.size());
  for (const SnapshotServer& server : servers) {
    const std::size_t r = table.addRows(1);
    const GridRow row = SnapshotFeed::row(server);
    // The row's fields are the table's, in its order, some maybe left out.
    std::size_t c = 0;
    for (const auto& [field, value] : row.entries()) {
      while (fields()[c] != field) ++c;
      table.set(r, c, value);
    }
  }
  return table;
}
