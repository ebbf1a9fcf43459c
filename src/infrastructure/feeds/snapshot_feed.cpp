// The quick reader of the spot auction's snapshot: simdjson's document, checked as the general
// reader (snapshot_plain_reader.cpp) checks it, written column by column into the table.

#include "infrastructure/feeds/snapshot_feed.h"

#include "infrastructure/core/two_threads.h"
#include "infrastructure/feeds/reply_pieces.h"
#include "infrastructure/feeds/simdjson_input.h"
#include "infrastructure/feeds/snapshot_rules.h"
#include "infrastructure/feeds/text_cell_ids.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <optional>
#include <cstring>
#include <limits>
#include <simdjson.h>
#include <string>
#include <string_view>
#include <unordered_map>

using namespace snapshot_rules;

namespace {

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

// A parser of one thread of the quick reader, for a whole snapshot or pieces of one.
struct ThreadParser {
  simdjson_input::DomParser document;
  Entry entry;
  GpuTexts::Lists lists;
  std::string text;  // a piece of a snapshot, with room for the parser past its end
};

// The kept servers of a parsed snapshot (or piece) into rows of `table`; throws at the first
// server that fails the rules.
void writeRows(const dom::object& snapshot, GridTable& table, ThreadParser& parser) {
  GpuTexts gpuTexts;
  RowWriter writer(table, gpuTexts);
  for (const dom::key_value_pair server : snapshot) {
    if (!readServer(server.key, server.value, parser.entry, gpuTexts, parser.lists)) continue;
    writer.write(table.addRows(1), parser.entry);
  }
}

// A long snapshot in pieces (see reply_pieces.h), cut between two of its servers: both cores
// parse and read pieces at once, each into a table of its own, and the tables are then added up
// in order. Nothing when the snapshot is short or a piece does not read as a piece of the
// snapshot's own object; a server id sent twice anywhere in it also leaves it to the caller.
std::optional<GridTable> readInPieces(std::array<ThreadParser, 2>& parsers, const QByteArray& bytes) {
  const std::string_view whole(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  const std::size_t open = whole.find('{');
  if (open == std::string_view::npos || !reply_pieces::atTopOfObject(whole, open + 1)) return std::nullopt;
  const std::vector<reply_pieces::Cut> cuts = reply_pieces::find(whole, open + 1, R"(},")");
  if (cuts.empty()) return std::nullopt;
  struct Piece {
    std::optional<GridTable> table;
    std::vector<std::uint64_t> keys;  // hashes of the servers' ids, to find one sent twice
    std::exception_ptr failure;       // the first server that fails the rules
  };
  std::vector<Piece> pieces(cuts.size() + 1);
  std::atomic<bool> refused{false};
  two_threads::take(pieces.size(), [&](std::size_t thread, std::size_t i) {
    if (refused) return;
    ThreadParser& parser = parsers[thread];
    const std::string_view text = reply_pieces::piece(whole, cuts, i, "{", "}").writeInto(parser.text);
    dom::element document;
    if (parser.document.parser.parse(text.data(), text.size(), false).get(document) != simdjson::SUCCESS ||
        !document.is_object()) {
      refused = true;
      return;
    }
    const dom::object snapshot = document.get_object().value_unsafe();
    Piece& piece = pieces[i];
    piece.keys.reserve(snapshot.size());
    for (const dom::key_value_pair server : snapshot)
      piece.keys.push_back(intern_hash::text(server.key.data(), server.key.size(), 0x6b00000000000000ULL));
    piece.table.emplace(SnapshotFeed::fields());
    piece.table->expectRows(snapshot.size());
    try {
      writeRows(snapshot, *piece.table, parser);
    } catch (const std::runtime_error&) {
      piece.failure = std::current_exception();
    }
  });
  if (refused) return std::nullopt;
  // An id sent twice, or two ids whose hashes meet: the whole snapshot decides.
  std::vector<std::uint64_t> keys;
  for (const Piece& piece : pieces) keys.insert(keys.end(), piece.keys.begin(), piece.keys.end());
  std::sort(keys.begin(), keys.end());
  if (std::adjacent_find(keys.begin(), keys.end()) != keys.end()) return std::nullopt;
  for (const Piece& piece : pieces)
    if (piece.failure) std::rethrow_exception(piece.failure);
  GridTable table = std::move(*pieces[0].table);
  std::size_t rows = 0;
  for (const Piece& piece : pieces) rows += piece.table->rowCount();
  table.expectRows(rows);
  for (std::size_t i = 1; i < pieces.size(); ++i) table.append(*pieces[i].table);
  return table;
}

}  // namespace

struct SnapshotFeed::Parser {
  std::array<ThreadParser, 2> threads;
  KeySet keys;
};

SnapshotFeed::SnapshotFeed() : parsers_(std::make_unique<ParserPool<Parser>>()) {}
SnapshotFeed::~SnapshotFeed() = default;

const std::vector<QString>& SnapshotFeed::fields() { return flashbid_fields::names(); }

GridTable SnapshotFeed::read(const QByteArray& bytes) {
  const auto parser = parsers_->take();
  if (std::optional<GridTable> table = readInPieces(parser->threads, bytes)) return std::move(*table);
  ThreadParser& whole = parser->threads[0];
  dom::element document;
  const simdjson::error_code error = whole.document.parse(bytes, document);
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
  writeRows(snapshot, table, whole);
  return table;
}
