#include "infrastructure/feeds/servers_feed.h"

#include "domain/entities/app_exception.h"
#include "infrastructure/core/batch_relay.h"
#include "domain/fields/server_fields.h"
#include "infrastructure/feeds/servers_records.h"
#include "infrastructure/feeds/servers_reply.h"
#include "infrastructure/feeds/servers_row_writer.h"
#include "infrastructure/feeds/simdjson_input.h"
#include "infrastructure/repositories/rent_repository.h"

#include <optional>
#include <simdjson.h>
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
// written on a thread of their own while the records are read. Records point into the
// parser's text buffers, which stay put until the whole reply is read.
void writeRowsAlongside(od::array& servers, ServersRowWriter& writer, CheckedTexts& texts) {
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
