#include "infrastructure/feeds/servers_feed.h"

#include "domain/entities/app_exception.h"
#include "infrastructure/core/batch_relay.h"
#include "infrastructure/core/two_threads.h"
#include "domain/fields/server_fields.h"
#include "infrastructure/feeds/servers_records.h"
#include "infrastructure/feeds/servers_reply.h"
#include "infrastructure/feeds/reply_pieces.h"
#include "infrastructure/feeds/servers_reply_split.h"
#include "infrastructure/feeds/servers_row_writer.h"
#include "infrastructure/feeds/simdjson_input.h"
#include "infrastructure/repositories/rent_repository.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <simdjson.h>
#include <string>
#include <stdexcept>
#include <thread>
#include <vector>

namespace od = simdjson::ondemand;
using namespace servers_records;
using namespace server_fields;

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
// written on a thread of their own while the records are read. `readRecords(emit)` reads them,
// handing each to `emit(fill)`, where `fill(Record&)` reads one; emit is false once the writer
// gave up. Records point into the parser's buffers, which stay put until the whole reply is read.
template <typename ReadRecords>
void writeRowsAlongside(ServersRowWriter& writer, ReadRecords&& readRecords) {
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
    readRecords([&](auto&& fill) {
      if (!batch && !(batch = relay.empty())) return false;  // the writer gave up
      fill(batch->items[batch->count++]);
      if (batch->count == batch->items.size()) {
        relay.submit(batch);
        batch = nullptr;
      }
      return true;
    });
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

namespace {

// A parser of the quick way, one per thread: it reads a reply whole, or pieces of it.
struct DocumentPart {
  simdjson_input::DomParser document;
  DocumentReader records;
  std::string text;  // a piece of a reply, with room for the parser past its end
};
using DocumentParts = std::array<DocumentPart, 2>;

}  // namespace

struct ServersFeed::Parser {
  od::parser parser;
  DocumentParts parts;
};

namespace {

namespace dom = simdjson::dom;

// What the members of a reply's object said, besides the rows.
struct Members {
  bool sawStatus = false;
  bool statusOk = false;  // the last "status" was "ok"
  int count = 0;          // members
  int lists = 0;          // "all_servers" members
  bool sawMine = false;   // a "my_servers" member, list or not
  bool lastIsList = false;  // the last member was an "all_servers"
};

// A reply parsed whole, or a piece of one (see servers_reply_split.h): a later piece's first member
// goes on with the list of the pieces before it.
enum class Piece { Whole, First, Later };

// Reads the members of a parsed reply, or piece, into `writer`.
Members readMembers(dom::element document, ServersRowWriter& writer, ServersReply& reply, DocumentReader& records, Piece piece) {
  Members members;
  const dom::object fields = document.get_object().value_unsafe();
  for (dom::key_value_pair field : fields) {
    const dom::element value = field.value;
    const dom::element_type type = value.type();
    members.lastIsList = field.key == "all_servers";
    ++members.count;
    if (field.key == "status") {
      members.sawStatus = true;
      members.statusOk = type == dom::element_type::STRING && value.get_string().value_unsafe() == "ok";
    } else if (field.key == "all_servers") {
      const bool goesOn = piece == Piece::Later && members.lists == 0;
      ++members.lists;
      if (reply.hasAll && !goesOn) writer.restart();
      reply.hasAll = type == dom::element_type::ARRAY;
      if (!reply.hasAll) continue;
      const dom::array servers = value.get_array().value_unsafe();
      writer.open(servers.size());
      // Pieces are already read on every core.
      if (piece == Piece::Whole && servers.size() >= kAlongsideFrom) {
        writeRowsAlongside(writer, [&](auto&& emit) {
          for (dom::element item : servers)
            if (!emit([&](Record& r) { records.readRecord(item, r); })) break;
        });
      } else {
        Record record;
        for (dom::element item : servers) {
          records.readRecord(item, record);
          writer.add(record);
        }
      }
    } else if (field.key == "my_servers") {
      members.sawMine = true;
      writer.forgetMine();
      reply.hasMine = type == dom::element_type::ARRAY;
      if (!reply.hasMine) continue;
      const dom::array mine = value.get_array().value_unsafe();
      for (dom::element item : mine) writer.addMine(records.read(item));
    }
  }
  return members;
}

// The quick way, whole: simdjson parses and checks the whole reply at once, then the records are
// taken from the document. False, having read nothing, when the parser refuses the reply: the
// general reader then decides, as it also reads what this parser cannot (whole numbers past 64
// bits, magnitudes past a double) and says why bytes are not JSON.
bool readWhole(DocumentParts& parts, const QByteArray& bytes, ServersReply& reply) {
  DocumentPart& part = parts[0];
  dom::element document;
  if (part.document.parse(bytes, document) != simdjson::SUCCESS) return false;
  if (document.type() != dom::element_type::OBJECT) throw std::runtime_error("the reply is not an object");
  part.records.clear();
  ServersRowWriter writer(reply);
  const Members members = readMembers(document, writer, reply, part.records, Piece::Whole);
  writer.finish();
  if (!members.statusOk) throw AppException(QStringLiteral("Rent request failed."));
  return true;
}

// The quick way, in pieces: the pieces of a long reply are parsed and read on every core at once,
// each into rows of its own, which are then added up in order. False, having read nothing, when
// the reply is not cut or a piece is refused: it is then read whole.
bool readInPieces(DocumentParts& parts, const QByteArray& bytes, ServersReply& reply) {
  namespace split = servers_reply_split;
  const std::string_view whole(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  const std::vector<reply_pieces::Cut> cuts = split::find(whole);
  if (cuts.empty()) return false;
  const std::size_t count = cuts.size() + 1;

  struct PieceRows {
    std::unique_ptr<ServersReply> later;  // the rows of every piece but the first
    std::unique_ptr<ServersRowWriter> writer;
    bool read = false;  // parsed and read
    Members members;
  };
  std::vector<PieceRows> pieces(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) pieces[i].later = std::make_unique<ServersReply>();
    pieces[i].writer = std::make_unique<ServersRowWriter>(i == 0 ? reply : *pieces[i].later);
  }
  ServersRowWriter& writer = *pieces[0].writer;
  // A cut anywhere but between two records of the reply's own list shows in a piece: one that is
  // not JSON, a first piece whose list is not its last member or not its only list, or a piece
  // after it with members besides the list.
  auto provenCut = [&](std::size_t i) {
    const Members& m = pieces[i].members;
    return pieces[i].read && m.lists == 1 && (i == 0 ? m.lastIsList : i + 1 == count || m.count == 1);
  };
  // Each piece's rows are added to the first piece's as soon as those before it are in, and let
  // go of: the reply's rows are then never held twice over.
  std::mutex adding;
  std::size_t added = 1;
  std::atomic<bool> refused{false};
  auto addReadPieces = [&] {
    if (!pieces[0].read) return;
    for (; added < count && pieces[added].read; ++added) {
      if (!provenCut(added)) {
        refused = true;
        return;
      }
      writer.append(*pieces[added].writer, added + 1 == count && pieces[added].members.sawMine);
      pieces[added].writer.reset();
      pieces[added].later.reset();
    }
  };
  two_threads::take(count, [&](std::size_t thread, std::size_t i) {
    if (refused) return;
    DocumentPart& part = parts[thread];
    PieceRows& piece = pieces[i];
    const std::string_view text = reply_pieces::piece(whole, cuts, i, split::kHead, split::kTail).writeInto(part.text);
    dom::element document;
    if (part.document.parser.parse(text.data(), text.size(), false).get(document) != simdjson::SUCCESS) {
      refused = true;
      return;
    }
    part.records.clear();
    ServersReply& into = i == 0 ? reply : *piece.later;
    Members members = readMembers(document, *piece.writer, into, part.records, i == 0 ? Piece::First : Piece::Later);
    const std::lock_guard lock(adding);
    piece.members = members;
    piece.read = true;
    if (i == 0) {
      if (!provenCut(0)) refused = true;
      // Room for about as many rows as all pieces hold.
      else writer.open(writer.rows() * count);
    }
    if (!refused) addReadPieces();
  });
  if (refused || added != count) {
    reply = ServersReply();
    return false;
  }
  const Members& last = pieces[count - 1].members;
  writer.finish();
  const bool statusOk = last.sawStatus ? last.statusOk : pieces[0].members.statusOk;
  if (!statusOk) throw AppException(QStringLiteral("Rent request failed."));
  return true;
}

}  // namespace

ServersFeed::ServersFeed() : parsers_(std::make_unique<ParserPool<Parser>>()) {}
ServersFeed::~ServersFeed() = default;

const std::vector<QString>& ServersFeed::fields() { return server_fields::names(); }

std::shared_ptr<ServersReply> ServersFeed::read(const QByteArray& bytes) {
  auto reply = std::make_shared<ServersReply>();
  const auto parser = parsers_->take();
  if (readInPieces(parser->parts, bytes, *reply) || readWhole(parser->parts, bytes, *reply)) return reply;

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
    ServersRowWriter writer(*reply);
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
          writeRowsAlongside(writer, [&](auto&& emit) {
            for (auto item : servers)
              if (!emit([&](Record& record) { readRecord(item.value(), record, texts); })) break;
          });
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
