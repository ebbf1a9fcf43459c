#include "infrastructure/feeds/servers_feed.h"

#include "domain/entities/app_exception.h"
#include "infrastructure/core/batch_relay.h"
#include "domain/fields/server_fields.h"
#include "infrastructure/feeds/servers_records.h"
#include "infrastructure/feeds/simdjson_input.h"
#include "infrastructure/repositories/servers_repository_impl.h"
#include "foundation/json_text.h"

#include <QLoggingCategory>
#include <algorithm>
#include <boost/json.hpp>
#include <charconv>
#include <simdjson.h>
#include <thread>
#include <unordered_map>
#include <unordered_set>

Q_LOGGING_CATEGORY(lcServersFeed, "brimvale.rent")

namespace od = simdjson::ondemand;
using namespace servers_records;
using namespace server_fields;

namespace {

// A record of the wrong shape: fails the whole feed rather than one row.
class FeedShapeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The row fields taken as sent, where a record keeps them and how deep in the reply.
struct AsSent {
  Field field;
  Sent Record::*member;
  int depth;
};
constexpr AsSent kAsSent[] = {
    {RigId, &Record::id, kRecordDepth},          {OwnerId, &Record::owner, kRecordDepth},
    {Mrl, &Record::mrl, kRecordDepth},           {OnDemand, &Record::onDemand, kPriceDepth},
    {Spot, &Record::spot, kPriceDepth},          {Mb, &Record::mb, kSpecsDepth},
    {Cpu, &Record::cpu, kSpecsDepth},            {Cpus, &Record::cpus, kSpecsDepth},
    {Ram, &Record::ram, kSpecsDepth},            {Disk, &Record::disk, kSpecsDepth},
    {DiskSpeed, &Record::diskSpeed, kSpecsDepth}, {Gpu, &Record::gpu, kSpecsDepth},
    {Gpuram, &Record::gpuram, kSpecsDepth},      {NetCc, &Record::netCc, kNetDepth},
    {NetDown, &Record::netDown, kNetDepth},      {NetUp, &Record::netUp, kNetDepth},
    {PcieRev, &Record::pcieRev, kSpecsDepth},    {PcieWidth, &Record::pcieWidth, kSpecsDepth},
    {RatingAvg, &Record::ratingAvg, kRatingDepth}, {RatingCnt, &Record::ratingCnt, kRatingDepth},
    {Reliability, &Record::reliability, kRecordDepth}, {BackendVersion, &Record::backendVersion, kSpecsDepth},
    {CudaVersion, &Record::cudaVersion, kRecordDepth}, {Xfs, &Record::xfs, kSpecsDepth},
    {StockOc, &Record::stockOc, kSpecsDepth},    {Oc, &Record::oc, kRecordDepth}};

// The table entries of the numbers and booleans of one field, remembered by kind and bits. Most
// such fields repeat a few values, and a remembered one costs a fraction of finding it among
// the cell values; a value that is not remembered is looked up there and takes the place of
// the one remembered in its slot.
class ScalarMemo {
 public:
  template <typename Intern>
  std::uint32_t id(const Sent& s, Intern&& intern) {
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
    Sent::Kind kind = Sent::None;
  };
  std::array<Slot, 1u << kSlotBits> slots_{};
};

}  // namespace

// What the first step takes from a reply.
struct ServersReply {
  // What the second step needs of each row.
  struct RowInputs {
    double gpuCount = 0.0;
    double onDemand = 0.0;
    double spot = 0.0;
    std::uint32_t gpuName = 0;  // entry of the "gpu" column when specs["gpu"] is a text
    std::uint32_t cpuName = 0;  // likewise for "cpu"
    bool error = false;         // an error row
  };

  GridTable table{ServersFeed::fields()};
  std::vector<RowInputs> inputs;
  bool hasAll = false;
  bool hasMine = false;
  std::exception_ptr badRecord;  // the first record of the wrong shape
};

namespace {

// Builds the rows of one reply as its records are read.
class RowWriter {
 public:
  explicit RowWriter(ServersReply& reply) : reply_(reply), table_(reply.table) { prepareTable(); }

  // Makes room for about as many records as an "all_servers" list holds: a column that grows
  // as rows come would be copied over and over, and fresh memory is dear.
  void open(std::size_t expectedRows) {
    table_.expectRows(expectedRows);
    reply_.inputs.reserve(expectedRows);
  }

  void add(const Record& record) {
    const std::size_t r = next_++;
    if (r >= table_.rowCount()) {
      table_.addRows(kRowsAtOnce);
      reply_.inputs.resize(table_.rowCount());
    }
    try {
      write(r, record);
    } catch (const FeedShapeError&) {
      if (!reply_.badRecord) reply_.badRecord = std::current_exception();
      markError(r);
      checkJson(record);
    } catch (const NotJson&) {
      throw;
    } catch (const std::exception& e) {
      qCDebug(lcServersFeed) << "Exception" << e.what();
      markError(r);
      checkJson(record);
    }
  }

  // Ids are matched as JSON values (see identityOf).
  void addMine(const Sent& id) {
    if (id.kind != Sent::None) mine_.insert(identityOf(id, json_, kMyServersDepth));
  }
  // A second "my_servers" list replaces the first.
  void forgetMine() { mine_.clear(); }

  // "my_server" of each row, once both lists are read; worked out once per distinct id.
  void finish() {
    table_.truncate(next_);
    reply_.inputs.resize(next_);
    const auto& ids = table_.column(RigId);
    std::vector<std::uint32_t> flagOf(ids.pool.size(), falseId_);
    if (!mine_.empty()) {
      for (std::uint32_t id = 1; id < ids.pool.size(); ++id)
        if (!ids.pool[id].isNull() && mine_.count(identityOf(ids.pool[id])) > 0) flagOf[id] = trueId_;
    }
    const auto& inputs = reply_.inputs;
    for (std::size_t r = 0; r < inputs.size(); ++r)
      if (!inputs[r].error) table_.setId(r, MyServer, flagOf[ids.ids[r]]);
    for (const auto& [r, identity] : oddIds_)
      if (!inputs[r].error) table_.setId(r, MyServer, mine_.count(identity) > 0 ? trueId_ : falseId_);
  }

  // A second "all_servers" list replaces the first.
  void restart() {
    reply_.table = GridTable(ServersFeed::fields());
    reply_.inputs.clear();
    reply_.badRecord = nullptr;
    for (auto& t : texts_) t = TextCellIds();
    for (auto& m : scalars_) m = ScalarMemo();
    for (auto& l : lists_) l = Lists();
    mainlines_.clear();
    oddIds_.clear();
    next_ = 0;
    prepareTable();
  }

 private:
  // What the row needs of one distinct list.
  struct ListFacts {
    bool known = false;
    std::uint32_t joinedId = GridTable::kAbsent;  // the entries' text forms joined with ", "
    double count = 0.0;
    bool bitcoin = false;  // among the entries (allowed coins)
    bool ormix = false;
    boost::json::array entries;
  };
  struct Lists {
    InternPool<std::string, TextKey> texts;
    std::vector<ListFacts> facts;  // per text entry
  };

  void prepareTable() {
    for (std::size_t f = 0; f < kFieldCount; ++f) nullIds_[f] = table_.intern(f, GridValue());
    trueId_ = table_.intern(MyServer, GridValue(true));
    falseId_ = table_.intern(MyServer, GridValue(false));
    for (Field f : {AllowedBtc, AllowedOrmix}) {
      boolIds_[f][0] = table_.intern(f, GridValue(false));
      boolIds_[f][1] = table_.intern(f, GridValue(true));
    }
    for (Field f : {Rented, Mainline}) {
      textIds_[f][0] = textId(f, "false");
      textIds_[f][1] = textId(f, "true");
    }
  }

  void markError(std::size_t r) {
    for (std::size_t f = 0; f < kFieldCount; ++f) table_.setId(r, f, GridTable::kAbsent);
    table_.setId(r, RigId, textId(RigId, "error"));
    reply_.inputs[r] = ServersReply::RowInputs();
    reply_.inputs[r].error = true;
  }

  std::uint32_t textId(Field f, std::string_view utf8) { return texts_[f].id(table_, f, utf8); }

  std::uint32_t sentId(const AsSent& field, const Sent& s) {
    const Field f = field.field;
    switch (s.kind) {
      case Sent::None: return nullIds_[f];
      case Sent::Text: return textId(f, s.text());
      case Sent::Json: return table_.intern(f, valueOf(s, json_, field.depth));
      default: return scalars_[f].id(s, [&] { return table_.intern(f, valueOf(s, json_, field.depth)); });
    }
  }

  // The facts of a list, worked out the first time its text is seen; `id` names the text.
  const ListFacts& facts(std::size_t f, const RawList& list, std::uint32_t* textId = nullptr) {
    Lists& lists = lists_[f];
    const std::uint32_t id = lists.texts.intern(list.json());
    if (textId) *textId = id;
    if (id < lists.facts.size() && lists.facts[id].known) return lists.facts[id];
    if (id >= lists.facts.size()) lists.facts.resize(id + 1);
    ListFacts& out = lists.facts[id];
    const std::string_view json = list.json();
    out.entries = json_.parse(json, f == Pl || f == StockPl ? kSpecsDepth : kRecordDepth).as_array();
    out.known = true;
    QStringList parts;
    for (const auto& entry : out.entries) {
      parts << json_text::displayText(entry);
      if (entry.is_string() && entry.get_string() == "bitcoin") out.bitcoin = true;
      if (entry.is_string() && entry.get_string() == "ORMIX-Blockchain") out.ormix = true;
    }
    out.count = static_cast<double>(out.entries.size());
    if (f != AllowedCoins) out.joinedId = table_.intern(f, GridValue(parts.join(QStringLiteral(", "))));
    return out;
  }

  // Power limits as set against the stock ones: the same when both are absent or both lists
  // hold equal entries (as JSON values). Worked out once per pair of list texts.
  bool mainline(const RawList& pl, std::uint32_t plId, const RawList& stockPl, std::uint32_t stockPlId) {
    if (!pl.present && !stockPl.present) return true;
    if (!pl.isList || !stockPl.isList) return false;
    const std::uint64_t key = (std::uint64_t(plId) << 32) | stockPlId;
    const auto known = mainlines_.find(key);
    if (known != mainlines_.end()) return known->second;
    bool same = pl.json() == stockPl.json();
    if (!same) {
      const boost::json::array& set = facts(Pl, pl).entries;
      const boost::json::array& stock = facts(StockPl, stockPl).entries;
      same = set.size() == stock.size() && std::equal(set.begin(), set.end(), stock.begin(), sameJson);
    }
    mainlines_.emplace(key, same);
    return same;
  }

  // The lists and objects of a record whose row is not written, read all the same: the reader
  // leaves them to be checked here.
  void checkJson(const Record& s) {
    for (const AsSent& field : kAsSent)
      if ((s.*field.member).kind == Sent::Json) json_.parse((s.*field.member).text(), field.depth);
    if (s.rented.kind == Sent::Json) json_.parse(s.rented.text(), kRecordDepth);
    for (const auto& [list, depth] : {std::pair{&s.gpuArray, kRecordDepth}, std::pair{&s.allowedCoins, kRecordDepth},
                                      std::pair{&s.pl, kSpecsDepth}, std::pair{&s.stockPl, kSpecsDepth}})
      if (list->isList) json_.parse(list->json(), depth);
  }

  void write(std::size_t r, const Record& s) {
    if (!s.gpuArray.isList) throw FeedShapeError("a server has no gpu_array list");
    for (const Sent* price : {&s.onDemand, &s.spot})
      if (price->kind != Sent::None && !price->isNumber()) throw FeedShapeError("a price is not a number");
    if (s.allowedCoins.present && !s.allowedCoins.isList) throw FeedShapeError("allowed_coins is not a list");
    if ((s.pl.present && !s.pl.isList) || (s.stockPl.present && !s.stockPl.isList))
      throw FeedShapeError("a list field is not a list");

    const ListFacts& gpus = facts(GpuArray, s.gpuArray);
    ServersReply::RowInputs& in = reply_.inputs[r];
    in.gpuCount = gpus.count;
    in.onDemand = s.onDemand.isNumber() ? s.onDemand.asDouble() : 0.0;
    in.spot = s.spot.isNumber() ? s.spot.asDouble() : 0.0;

    for (const AsSent& field : kAsSent) table_.setId(r, field.field, sentId(field, s.*field.member));
    // An id whose cell value does not tell it apart from other ids: a whole number past int64
    // (its cell is a double) or a list or object (its cell is its text).
    if (s.id.kind == Sent::UInt || s.id.kind == Sent::Json) oddIds_.emplace_back(r, identityOf(s.id, json_, kRecordDepth));
    if (s.cpu.kind == Sent::Text) in.cpuName = table_.column(Cpu).ids[r];
    if (s.gpu.kind == Sent::Text) in.gpuName = table_.column(Gpu).ids[r];
    // "rented" is always a text: the value's text form.
    if (s.rented.kind == Sent::Text) table_.setId(r, Rented, textId(Rented, s.rented.text()));
    else if (s.rented.kind == Sent::Bool) table_.setId(r, Rented, textIds_[Rented][s.rented.flag]);
    else table_.setId(r, Rented, textId(Rented, valueOf(s.rented, json_, kRecordDepth).textForm().toStdString()));
    table_.setId(r, GpuArray, gpus.joinedId);
    if (s.allowedCoins.isList) {
      const ListFacts& coins = facts(AllowedCoins, s.allowedCoins);
      table_.setId(r, AllowedBtc, boolIds_[AllowedBtc][coins.bitcoin]);
      table_.setId(r, AllowedOrmix, boolIds_[AllowedOrmix][coins.ormix]);
    } else {
      table_.setId(r, AllowedBtc, nullIds_[AllowedBtc]);
      table_.setId(r, AllowedOrmix, nullIds_[AllowedOrmix]);
    }
    std::uint32_t plText = 0, stockPlText = 0;
    table_.setId(r, Pl, s.pl.isList ? facts(Pl, s.pl, &plText).joinedId : nullIds_[Pl]);
    table_.setId(r, StockPl, s.stockPl.isList ? facts(StockPl, s.stockPl, &stockPlText).joinedId : nullIds_[StockPl]);
    table_.setId(r, Mainline, textIds_[Mainline][mainline(s.pl, plText, s.stockPl, stockPlText)]);
  }

  static constexpr std::size_t kRowsAtOnce = 1024;

  ServersReply& reply_;
  GridTable& table_;
  std::size_t next_ = 0;
  std::array<std::uint32_t, kFieldCount> nullIds_{};
  std::uint32_t trueId_ = 0, falseId_ = 0;
  std::array<std::array<std::uint32_t, 2>, kFieldCount> boolIds_{};  // false, true
  std::array<std::array<std::uint32_t, 2>, kFieldCount> textIds_{};  // "false", "true"
  std::array<TextCellIds, kFieldCount> texts_;
  std::array<ScalarMemo, kFieldCount> scalars_;
  // Per list field; the allowed coins have no field of their own and come last.
  static constexpr std::size_t AllowedCoins = kFieldCount;
  std::array<Lists, kFieldCount + 1> lists_;
  std::unordered_map<std::uint64_t, bool> mainlines_;  // by the texts of both lists
  std::unordered_set<std::string> mine_;  // identities of the ids in "my_servers"
  std::vector<std::pair<std::size_t, std::string>> oddIds_;  // rows and identities of such ids
  JsonReader json_;
};

}  // namespace

namespace {

constexpr std::size_t kAlongsideFrom = 4096;
// About the length of one server record; a list of shorter ones still reads, with some copying.
constexpr std::size_t kTypicalRecordBytes = 600;

// Bytes from where the value starts to the end of the reply.
std::size_t restOfReply(od::value& value, const char* data, std::size_t size) {
  const char* at = nullptr;
  if (value.current_location().get(at) != simdjson::SUCCESS || at < data || at > data + size) return 0;
  return static_cast<std::size_t>(data + size - at);
}

// Reading the records and writing their rows take about as long as each other: the rows are
// written on a thread of their own while the records are read. Records point into the
// parser's text buffers, which stay put until the whole reply is read.
void writeRowsAlongside(od::array& servers, RowWriter& writer, CheckedTexts& texts) {
  BatchRelay<Record> relay(4, 128);
  std::exception_ptr writeFailure;
  std::thread writing([&] {
    try {
      while (auto* batch = relay.next()) {
        for (std::size_t i = 0; i < batch->count; ++i) writer.add(batch->items[i]);
        relay.recycle(batch);
      }
    } catch (...) {
      writeFailure = std::current_exception();
      relay.abort();
    }
  });
  try {
    BatchRelay<Record>::Batch* batch = nullptr;
    for (auto item : servers) {
      if (!batch && !(batch = relay.empty())) break;  // the writer gave up
      readRecord(item.value(), batch->items[batch->count++], texts);
      if (batch->count == batch->items.size()) {
        relay.submit(batch);
        batch = nullptr;
      }
    }
    if (batch) relay.submit(batch);
    relay.close();
  } catch (...) {
    // A reply that turns out not to be JSON: the writer stops where it is.
    relay.abort();
    writing.join();
    throw;
  }
  writing.join();
  if (writeFailure) std::rethrow_exception(writeFailure);
}

}  // namespace

struct ServersFeed::Parser {
  od::parser parser;
};

ServersFeed::ServersFeed() : parsers_(std::make_unique<ParserPool<Parser>>()) {}
ServersFeed::~ServersFeed() = default;

const std::vector<QString>& ServersFeed::fields() { return server_fields::names(); }

std::shared_ptr<ServersReply> ServersFeed::read(const QByteArray& bytes) {
  auto reply = std::make_shared<ServersReply>();
  const auto parser = parsers_->take();

  // The parser reads a little past the end of the text: replies are received with room for
  // that; anything else is copied once.
  std::optional<simdjson::padded_string> copy;
  const char* data = bytes.constData();
  const auto size = static_cast<std::size_t>(bytes.size());
  std::size_t capacity = static_cast<std::size_t>(bytes.capacity());
  if (simdjson_input::needsCopy(bytes)) {
    copy.emplace(data, size);
    data = copy->data();
    capacity = size + simdjson::SIMDJSON_PADDING;
  }

  bool statusOk = false;
  try {
    od::document document = parser->parser.iterate(data, size, capacity);
    if (document.type().value() != od::json_type::object) {
      // A reply that is JSON but not an object; it still has to be JSON.
      JsonReader().parse(std::string_view(data, size), 0);
      throw std::runtime_error("the reply is not an object");
    }
    RowWriter writer(*reply);
    CheckedTexts texts;
    for (auto result : document.get_object()) {
      od::field field;
      if (const auto error = std::move(result).get(field)) throw simdjson::simdjson_error(error);
      const std::string_view key = keyOf(field);
      od::value value = field.value();
      // The reply's fields lie inside its object: one list or object deep.
      if (key == "status") {
        statusOk = false;
        if (value.type().value() != od::json_type::string) {
          skipValue(value, 1);
          continue;
        }
        statusOk = readValue(value, 1, texts).text() == "ok";
      } else if (key == "all_servers") {
        if (reply->hasAll) writer.restart();
        reply->hasAll = false;
        if (value.type().value() != od::json_type::array) {
          skipValue(value, 1);
          continue;
        }
        reply->hasAll = true;
        od::array servers = value.get_array();
        // Counting the records first would walk the whole list once more; the reply's length
        // tells about how many there are.
        const std::size_t expected = restOfReply(value, data, size) / kTypicalRecordBytes + 1;
        writer.open(expected);
        // A second thread pays off only for a long list.
        if (expected >= kAlongsideFrom) {
          writeRowsAlongside(servers, writer, texts);
        } else {
          Record record;
          for (auto item : servers) {
            readRecord(item.value(), record, texts);
            writer.add(record);
          }
        }
      } else if (key == "my_servers") {
        writer.forgetMine();
        reply->hasMine = false;
        if (value.type().value() != od::json_type::array) {
          skipValue(value, 1);
          continue;
        }
        reply->hasMine = true;
        for (auto item : value.get_array()) writer.addMine(readValue(item.value(), kMyServersDepth, texts));
      } else {
        skipValue(value, 1);
      }
    }
    writer.finish();
    // Nothing but white space may follow the reply's object. (Read once the object is done, its
    // text ends where the reading stopped.)
    const std::string_view whole = document.raw_json().value();
    for (const char* p = whole.data() + whole.size(); p < data + size; ++p)
      if (*p != ' ' && *p != '\n' && *p != '\r' && *p != '\t') throw NotJson();
  } catch (const simdjson::simdjson_error&) {
    throw NotJson();
  }
  if (!statusOk) throw AppException(QStringLiteral("Rent request failed."));
  return reply;
}

void ServersFeed::requireLists(const ServersReply& reply) {
  if (!reply.hasAll) throw std::runtime_error("all_servers is missing");
  if (!reply.hasMine) throw std::runtime_error("my_servers is missing");
}

GridTable ServersFeed::rows(ServersReply&& reply, double ormixUsd, const HashrateData& hashrates) {
  requireLists(reply);
  if (reply.badRecord) std::rethrow_exception(reply.badRecord);
  GridTable& table = reply.table;

  // Estimates by model, worked out once per distinct name.
  const auto& gpuNames = table.column(Gpu).pool;
  const auto& cpuNames = table.column(Cpu).pool;
  std::vector<const DeviceHashrate*> gpuEstimates(gpuNames.size(), nullptr);
  std::vector<const DeviceHashrate*> cpuEstimates(cpuNames.size(), nullptr);
  for (std::uint32_t id = 1; id < gpuNames.size(); ++id) {
    if (!gpuNames[id].isText()) continue;
    const auto it = hashrates.gpuHashrates.find(RentRepository::formatGpuName(gpuNames[id].text()));
    if (it != hashrates.gpuHashrates.end()) gpuEstimates[id] = &*it;
  }
  for (std::uint32_t id = 1; id < cpuNames.size(); ++id) {
    if (!cpuNames[id].isText()) continue;
    const auto it = hashrates.cpuHashrates.find(RentRepository::formatCpuName(cpuNames[id].text()));
    if (it != hashrates.cpuHashrates.end()) cpuEstimates[id] = &*it;
  }

  const std::uint32_t noGpuCoin = table.intern(GpuCoin, GridValue());
  const std::uint32_t noCpuCoin = table.intern(CpuCoin, GridValue());
  const std::uint32_t miningTrue = table.intern(Mining, GridValue(QStringLiteral("true")));
  const std::uint32_t miningFalse = table.intern(Mining, GridValue(QStringLiteral("false")));
  for (std::size_t r = 0; r < reply.inputs.size(); ++r) {
    const ServersReply::RowInputs& in = reply.inputs[r];
    if (in.error) continue;
    const DeviceHashrate* gpu = gpuEstimates[in.gpuName];
    const DeviceHashrate* cpu = cpuEstimates[in.cpuName];
    const double gpuRevenue = (gpu ? gpu->revenueUsd24 : 0.0) * in.gpuCount;
    const double cpuRevenue = cpu ? cpu->revenueUsd24 : 0.0;
    const double onDemandUsd = in.onDemand * ormixUsd;
    const double spotUsd = in.spot * ormixUsd;
    // Strictly greater; a not-a-number result is not greater.
    const bool mining = (gpuRevenue + cpuRevenue - onDemandUsd > 0) || (gpuRevenue + cpuRevenue - spotUsd > 0);
    table.setId(r, GpuCoin, gpu ? table.intern(GpuCoin, GridValue(gpu->ticker)) : noGpuCoin);
    table.set(r, GpuCoinRevenue, GridValue(gpuRevenue));
    table.setId(r, CpuCoin, cpu ? table.intern(CpuCoin, GridValue(cpu->ticker)) : noCpuCoin);
    table.set(r, CpuCoinRevenue, GridValue(cpuRevenue));
    table.setId(r, Mining, mining ? miningTrue : miningFalse);
    table.set(r, OnDemandUsd, GridValue(onDemandUsd));
    table.set(r, OnDemandUsdGpu, GridValue(onDemandUsd / in.gpuCount));
    table.set(r, SpotUsd, GridValue(spotUsd));
    table.set(r, SpotUsdGpu, GridValue(spotUsd / in.gpuCount));
  }
  return std::move(reply.table);
}
