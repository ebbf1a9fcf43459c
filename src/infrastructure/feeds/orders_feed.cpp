#include "infrastructure/feeds/orders_feed.h"

#include "infrastructure/feeds/scalar_memo.h"

#include "domain/fields/order_fields.h"
#include "foundation/exact_json.h"
#include "foundation/json_fields.h"
#include "foundation/text_forms.h"
#include "infrastructure/net/endpoints.h"
#include "infrastructure/feeds/order_entries.h"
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

// The fields of an order row, in table order, and an order as its row needs it.
using namespace order_fields;
using namespace order_entries;

// The table entries of a column's numbers and booleans (see scalar_memo.h).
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
    return memo_.id(bits, kind, [&] { return table.intern(column, value); });
  }

 private:
  ScalarMemo<std::uint8_t> memo_;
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

// From how many orders a second thread writes the server details.
constexpr std::size_t kAlongsideFrom = 2048;

namespace dom = simdjson::dom;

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
