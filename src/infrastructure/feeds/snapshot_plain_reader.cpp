// The general reader of the spot auction's snapshot: Boost.JSON into SnapshotServer values, then
// a row per server. The plain form of the rules the quick reader (snapshot_feed.cpp) follows.

#include "infrastructure/feeds/snapshot_feed.h"

#include "foundation/exact_json.h"
#include "infrastructure/feeds/snapshot_rules.h"

#include <boost/json.hpp>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace json = boost::json;
using namespace snapshot_rules;

namespace {

// --- The general reader. ---

const json::value* member(const json::object& object, std::string_view key) { return object.if_contains(key); }

// Never returns null: Place::fail throws, so the dereference is reached only with a value. A key
// sent as JSON null counts as present here and is refused by the caller's type check instead. The
// reference points into the parsed document.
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

// Takes both integer forms a JSON value can have. An unsigned one passes up to
// 9223372036854775807; one more gives nullopt, where a bare cast would turn it negative. A value
// held as a double is refused even when it is whole.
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

// Integers are accepted as reals, so a price of 1 reads as 1.0; past 2^53 the conversion rounds.
// Nothing is returned after the last line because fail() throws.
double number(const json::object& object, std::string_view key, const Place& at) {
  const json::value& v = required(object, key, at);
  if (v.is_double()) return v.get_double();
  if (v.is_int64()) return static_cast<double>(v.get_int64());
  if (v.is_uint64()) return static_cast<double>(v.get_uint64());
  at.fail(key, kNotNumber);
}

// The view borrows the document's own string, so it must be copied (qText does) before the
// document goes away.
std::string_view text(const json::object& object, std::string_view key, const Place& at) {
  const json::value& v = required(object, key, at);
  if (!v.is_string()) at.fail(key, kNotText);
  return v.get_string();
}

const json::array& list(const json::object& object, std::string_view key, const Place& at) {
  const json::value& v = required(object, key, at);
  if (!v.is_array()) at.fail(key, kNotList);
  return v.get_array();
}

// Tests the type itself rather than through list(), so that a value of another type and a list
// with one bad item fail with the same text. An empty list is accepted.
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

// The order of the reads decides which failure is reported when a bid has several, so it follows
// kBidKeys.
SnapshotServerBid bidOf(const json::value& value, const Place& at) {
  if (!value.is_object()) at.notAnObject();
  const json::object& o = value.get_object();
  SnapshotServerBid bid;
  bid.owner = integer(o, kBidKeys[BOwner], at);
  bid.id = integer(o, kBidKeys[BId], at);
  bid.active = boolean(o, kBidKeys[BActive], at);
  // The result is dropped on purpose: the key must be there with its type, though no field of the
  // bid keeps it. The same goes for "cached", "currency" and "bid_too_low" below.
  boolean(o, kBidKeys[BToCache], at);
  boolean(o, kBidKeys[BCached], at);
  bid.price = number(o, kBidKeys[BPrice], at);
  text(o, kBidKeys[BCurrency], at);
  bid.pl = integer(o, kBidKeys[BPl], at);
  boolean(o, kBidKeys[BBidTooLow], at);
  return bid;
}

// Read in the order of kGpuKeys, which settles the failure named first when a GPU has more than
// one.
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
  // These tests must stay ahead of the other reads: a server holding nothing but "online": false
  // is skipped here, while reading its bids first would fail the whole snapshot.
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
  // The place counts from 1, so a fault in bids[0] is reported as "bid 1".
  for (std::size_t i = 0; i < bids.size(); ++i) s.bids.push_back(bidOf(bids[i], Place{id, "bid", i + 1}));
  s.cpu = qText(text(o, kServerKeys[SCpu], at));
  s.cores = integer(o, kServerKeys[SCores], at);
  s.threads = integer(o, kServerKeys[SThreads], at);
  s.ram = number(o, kServerKeys[SRam], at);
  // An empty list is no failure here; row() turns such a server into the error row.
  const json::array& gpus = list(o, kServerKeys[SGpus], at);
  s.gpus.reserve(gpus.size());
  for (std::size_t i = 0; i < gpus.size(); ++i) s.gpus.push_back(gpuOf(gpus[i], Place{id, "GPU", i + 1}));
  // "cuda" comes as text holding a number: "12.4" gives 12.4, while "12.4 " with a blank is not a
  // number. A bare JSON number already fails in text().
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

}  // namespace

json::value SnapshotFeed::parse(const QByteArray& bytes) {
  json::error_code ec;
  // Big documents are parsed into their own arena, freed with the value.
  json::value document = exact_json::parse(std::string_view(bytes.constData(), std::size_t(bytes.size())), ec, true);
  if (ec) throw std::runtime_error("the snapshot is not valid JSON");
  return document;
}

// The temporary document is freed when this returns, which the servers survive because their texts
// are QString copies.
std::vector<SnapshotServer> SnapshotFeed::servers(const QByteArray& bytes) { return servers(parse(bytes)); }

std::vector<SnapshotServer> SnapshotFeed::servers(const json::value& document) {
  if (!document.is_object()) throw std::runtime_error("the snapshot is not an object");
  std::vector<SnapshotServer> out;
  // A failure in one server throws out of the loop, so the servers gathered before it are lost
  // too.
  for (const json::key_value_pair& entry : document.get_object()) {
    std::optional<SnapshotServer> server = serverOf(entry.key(), entry.value());
    if (server) out.push_back(std::move(*server));
  }
  return out;
}

// Cells are appended in the order of fields(), and rows() depends on that order.
GridRow SnapshotFeed::row(const SnapshotServer& s) {
  GridRow row;
  const std::vector<QString>& f = fields();
  // Must come before the full row, which takes gpus.front().
  if (s.gpus.empty()) {
    row.append(f[RigId], GridValue(kErrorRigId));
    row.append(f[Gpus], GridValue(kNoGpus + s.id));
    return row;
  }
  row.reserve(kFieldCount);
  // Kept in a variable because the view handed to plainId points into these bytes.
  const QByteArray id = s.id.toUtf8();
  const auto plain = plainId(std::string_view(id.constData(), static_cast<std::size_t>(id.size())));
  row.append(f[RigId], plain ? GridValue(*plain) : GridValue(s.id));
  row.append(f[Bids], GridValue(snapshot_text::activeBids(s.bids)));
  row.append(f[Cpu], GridValue(s.cpu));
  row.append(f[Cores], GridValue(s.cores));
  row.append(f[Threads], GridValue(s.threads));
  row.append(f[Ram], GridValue(s.ram));
  // Only the first GPU's model is named, whatever the others are: three GPUs led by model "A" give
  // "x3 A".
  row.append(f[Gpus], GridValue(QStringLiteral("x") + QString::number(s.gpus.size()) + QLatin1Char(' ') + s.gpus.front().model));
  row.append(f[Oc], GridValue(snapshot_text::gpus(s.gpus)));
  row.append(f[Cuda], GridValue(s.cuda));
  row.append(f[Mrl], GridValue(s.maxRentalLength));
  row.append(f[Cc], GridValue(s.cc));
  row.append(f[Host], GridValue(s.host));
  row.append(f[Reliability], GridValue(s.reliability));
  row.append(f[MinBid], GridValue(s.minBid));
  row.append(f[EnergyPrice], GridValue(s.energyPrice));
  // The list's order decides, not the price: an inactive bid at 0.5, then active ones at 0.2 and
  // 0.3, give 0.2.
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
    // Qualified because the local variable of the same name hides the method.
    const GridRow row = SnapshotFeed::row(server);
    // The row's fields are the table's, in its order, some maybe left out.
    std::size_t c = 0;
    // The column index only moves forward, so one pass places the cells. For the error row it goes
    // from 0 ("rig_id") to 6 ("gpus"), leaving the columns between and after unset. A cell out of
    // order, or with a field not in fields(), would run the index past the end.
    for (const auto& [field, value] : row.entries()) {
      while (fields()[c] != field) ++c;
      table.set(r, c, value);
    }
  }
  return table;
}
