/*
 * Works out the server rows a second time, by a plain walk over a parsed JSON tree, to check the
 * rows that ServersFeed makes from the same reply. plainRows parses, checks the status and maps
 * each record; fastRows runs the feed's read, requireLists and rows in that order. Both put rows
 * or a failure text into a FeedOutcome, and firstDifference compares the two. The failure prefix,
 * the field order and the value kinds are therefore part of what is compared, and a change to one
 * side needs the same change on the other.
 */
#include "support/servers_reference.h"

#include "domain/entities/app_exception.h"
#include "domain/entities/grid_table.h"
#include "infrastructure/feeds/servers_feed.h"
#include "infrastructure/repositories/rent_repository.h"
#include "infrastructure/services/error_text.h"
#include "foundation/exact_json.h"
#include "foundation/json_text.h"

#include <boost/json.hpp>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace servers_reference {

namespace {

namespace json = boost::json;

// ---- Reading the reply ------------------------------------------------------------------------

struct Unjudged {};

// The reply parsed with Boost.JSON's default options (as every reply of the program is).
json::value parseReply(std::string_view text) {
  json::error_code ec;
  json::value reply = exact_json::parse(text, ec);
  // An exponent too large for the parser is kept apart from broken JSON: it leaves the reply
  // without a verdict instead of counting as a failure.
  if (ec == json::error::exponent_overflow) throw Unjudged();
  if (ec) throw std::runtime_error("the reply is not valid JSON");
  return reply;
}

// ---- Reading values ---------------------------------------------------------------------------

// value[key], where a value that is not an object has no keys and null counts as absent.
const json::value* at(const json::value* value, std::string_view key) {
  // Null is accepted as input, so lookups can be chained, as in at(at(&s, "price"), "spot"),
  // without a check at each step.
  if (!value || !value->is_object()) return nullptr;
  const json::value* found = value->get_object().if_contains(key);
  return found && !found->is_null() ? found : nullptr;
}

// An absent field and a JSON null both become the default GridValue.
GridValue asSent(const json::value* value) { return value ? GridValue::fromJson(*value) : GridValue(); }

// Two JSON values are equal when they are of the same kind with equal contents, numbers by
// their value whatever their form (1, 1.0 and 1e0 are one number; "1" is a text).
static_assert(std::numeric_limits<long double>::digits >= 64, "every int64, uint64 and double must convert exactly");
bool sameJson(const json::value& a, const json::value& b) {
  if (a.is_number() && b.is_number()) {
    // Going through double would make 9007199254740993 equal to 9007199254740992.0; 64 bits of
    // mantissa keep them apart.
    auto exact = [](const json::value& v) -> long double {
      if (v.is_int64()) return static_cast<long double>(v.get_int64());
      if (v.is_uint64()) return static_cast<long double>(v.get_uint64());
      return static_cast<long double>(v.get_double());
    };
    return exact(a) == exact(b);
  }
  // Comes after the number case, since an int64 1 and a double 1.0 differ in kind yet count as
  // equal.
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case json::kind::null: return true;
    case json::kind::bool_: return a.get_bool() == b.get_bool();
    case json::kind::string: return a.get_string() == b.get_string();
    case json::kind::array: {
      const json::array& x = a.get_array();
      const json::array& y = b.get_array();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i)
        if (!sameJson(x[i], y[i])) return false;
      return true;
    }
    case json::kind::object: {
      const json::object& x = a.get_object();
      const json::object& y = b.get_object();
      // Keys are unique within an object, so equal sizes and every key of x found in y with an
      // equal value settle it, whatever the order of the keys.
      if (x.size() != y.size()) return false;
      for (const auto& entry : x) {
        const json::value* other = y.if_contains(entry.key());
        if (!other || !sameJson(entry.value(), *other)) return false;
      }
      return true;
    }
    default: return false;
  }
}

// The text forms of a list's entries joined with ", ".
GridValue joined(const json::array& list) {
  // An empty list gives an empty text, not the null value used for an absent list.
  QStringList parts;
  for (const json::value& entry : list) parts << json_text::displayText(entry);
  return GridValue(parts.join(QStringLiteral(", ")));
}

// The match is exact, including case; entries that are not texts are passed over.
bool containsText(const json::array& list, std::string_view text) {
  for (const json::value& entry : list)
    if (entry.is_string() && entry.get_string() == text) return true;
  return false;
}

// A record of the wrong kind of fields: fails the whole feed.
struct ShapeError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Maps one server record to a row. Every shape check comes before the first value is used, so a
// ShapeError never leaves a half-built row behind.
GridRow serverRow(const json::value& s, const json::array& myServers, double ormixUsd, const HashrateData& hashrates) {
  const json::value* specs = at(&s, "specs");
  const json::value* gpuArray = at(&s, "gpu_array");
  const json::value* onDemand = at(at(at(&s, "price"), "on_demand"), "ORMIX-Blockchain");
  const json::value* spot = at(at(at(&s, "price"), "spot"), "ORMIX-Blockchain");
  const json::value* allowedCoins = at(&s, "allowed_coins");
  const json::value* pl = at(specs, "pl");
  const json::value* stockPl = at(specs, "stock_pl");

  if (!gpuArray || !gpuArray->is_array()) throw ShapeError("a server has no gpu_array list");
  // A null price counts as absent and passes, becoming 0 below, while a price sent as the text "5"
  // fails the whole feed.
  if ((onDemand && !onDemand->is_number()) || (spot && !spot->is_number())) throw ShapeError("a price is not a number");
  if (allowedCoins && !allowedCoins->is_array()) throw ShapeError("allowed_coins is not a list");
  if ((pl && !pl->is_array()) || (stockPl && !stockPl->is_array())) throw ShapeError("a list field is not a list");

  const double gpuCount = static_cast<double>(gpuArray->get_array().size());
  const double onDemandPrice = onDemand ? onDemand->to_number<double>() : 0.0;
  const double spotPrice = spot ? spot->to_number<double>() : 0.0;

  // Estimates by model name; a name that is not a text finds none.
  const DeviceHashrate* gpuEstimate = nullptr;
  const DeviceHashrate* cpuEstimate = nullptr;
  if (const json::value* gpu = at(specs, "gpu"); gpu && gpu->is_string()) {
    // The name goes through the same formatting as the keys of the table, or equal models would
    // not meet. The estimate points into the caller's table and is valid while that table stays
    // unchanged.
    const auto found = hashrates.gpuHashrates.find(RentRepository::formatGpuName(json_text::toQString(gpu->get_string())));
    if (found != hashrates.gpuHashrates.end()) gpuEstimate = &*found;
  }
  if (const json::value* cpu = at(specs, "cpu"); cpu && cpu->is_string()) {
    const auto found = hashrates.cpuHashrates.find(RentRepository::formatCpuName(json_text::toQString(cpu->get_string())));
    if (found != hashrates.cpuHashrates.end()) cpuEstimate = &*found;
  }
  // The GPU estimate is for one card and is multiplied by the number of cards; the CPU estimate is
  // taken once, however many CPUs the record gives.
  const double gpuRevenue = (gpuEstimate ? gpuEstimate->revenueUsd24 : 0.0) * gpuCount;
  const double cpuRevenue = cpuEstimate ? cpuEstimate->revenueUsd24 : 0.0;
  const double onDemandUsd = onDemandPrice * ormixUsd;
  const double spotUsd = spotPrice * ormixUsd;
  // Beating either price is enough. With revenues of 2.60 and 0.25, an on-demand price of 3.00 and
  // a spot price of 2.50, the differences are -0.15 and 0.35, so this is true. An absent price
  // counts as 0, so any positive revenue beats it.
  const bool mining = (gpuRevenue + cpuRevenue - onDemandUsd > 0) || (gpuRevenue + cpuRevenue - spotUsd > 0);

  // A server without an id is nobody's.
  const json::value* id = at(&s, "id");
  // Ids are compared as JSON values: 1001 matches 1001.0, but not the text "1001".
  bool mine = false;
  for (const json::value& candidate : myServers)
    if (id && sameJson(candidate, *id)) mine = true;

  // Power limits as set against the stock ones: the same when both are absent, or both lists
  // hold equal entries in the same order.
  bool mainline = !pl && !stockPl;
  // When just one of the two lists is there, mainline stays false; two empty lists make it true.
  if (pl && stockPl) {
    const json::array& set = pl->get_array();
    const json::array& stock = stockPl->get_array();
    mainline = set.size() == stock.size();
    // mainline in the loop condition stops at the first unequal entry and, after a size mismatch,
    // keeps the loop from running at all.
    for (std::size_t i = 0; mainline && i < set.size(); ++i) mainline = sameJson(set[i], stock[i]);
  }

  const json::value* net = at(specs, "net");
  const json::value* rating = at(&s, "rating");
  const json::value* rented = at(&s, "rented");
  // "mining" and "mainline" are shown as the texts "true" and "false", whereas "my_server" holds a
  // real boolean; firstDifference tells the two apart by kind.
  auto text = [](bool b) { return GridValue(b ? QStringLiteral("true") : QStringLiteral("false")); };
  // Without an allowed_coins list the flag is null, meaning unknown; false is kept for a list that
  // lacks the coin.
  auto flag = [&](std::string_view coin) { return allowedCoins ? GridValue(containsText(allowedCoins->get_array(), coin)) : GridValue(); };

  GridRow row;
  // Fields are appended in the order of the calls below, and firstDifference compares by position,
  // so moving a call shows up as a difference.
  auto put = [&](const char* field, GridValue value) { row.append(QString::fromLatin1(field), std::move(value)); };
  put("rig_id", asSent(id));
  put("my_server", GridValue(mine));
  put("owner_id", asSent(at(&s, "owner")));
  put("mrl", asSent(at(&s, "mrl")));
  put("gpu_coin", gpuEstimate ? GridValue(gpuEstimate->ticker) : GridValue());
  put("gpu_coin_revenue", GridValue(gpuRevenue));
  put("cpu_coin", cpuEstimate ? GridValue(cpuEstimate->ticker) : GridValue());
  put("cpu_coin_revenue", GridValue(cpuRevenue));
  put("mining", text(mining));
  put("on_demand_ormix", asSent(onDemand));
  put("on_demand_ormix_usd", GridValue(onDemandUsd));
  // A server with an empty gpu_array divides by 0 in floating point: a USD amount of 0 gives NaN,
  // a positive one infinity.
  put("on_demand_ormix_usd_gpu", GridValue(onDemandUsd / gpuCount));
  put("spot_ormix", asSent(spot));
  put("spot_ormix_usd", GridValue(spotUsd));
  put("spot_ormix_usd_gpu", GridValue(spotUsd / gpuCount));
  // Always a text, even when the field is absent: then it is the word "null", unlike the other
  // absent fields, which are null values.
  put("rented", GridValue(rented ? GridValue::fromJson(*rented).textForm() : QStringLiteral("null")));
  put("mb", asSent(at(specs, "mb")));
  put("cpu", asSent(at(specs, "cpu")));
  put("cpus", asSent(at(specs, "cpus")));
  put("ram", asSent(at(specs, "ram")));
  put("disk", asSent(at(specs, "disk")));
  put("disk_speed", asSent(at(specs, "disk_speed")));
  put("gpu", asSent(at(specs, "gpu")));
  put("gpuram", asSent(at(specs, "gpuram")));
  put("net_cc", asSent(at(net, "cc")));
  put("net_down", asSent(at(net, "down")));
  put("net_up", asSent(at(net, "up")));
  put("pcie_rev", asSent(at(specs, "pcie_rev")));
  put("pcie_width", asSent(at(specs, "pcie_width")));
  put("rating_avg", asSent(at(rating, "avg")));
  put("rating_cnt", asSent(at(rating, "cnt")));
  put("reliability", asSent(at(&s, "reliability")));
  put("gpu_array", joined(gpuArray->get_array()));
  put("allowed_btc", flag("bitcoin"));
  put("allowed_ormix", flag("ORMIX-Blockchain"));
  put("backend_version", asSent(at(specs, "backend_version")));
  put("cuda_version", asSent(at(&s, "cuda_version")));
  put("xfs", asSent(at(specs, "xfs")));
  put("stock_oc", asSent(at(specs, "stock_oc")));
  put("oc", asSent(at(&s, "oc")));
  put("pl", pl ? joined(pl->get_array()) : GridValue());
  put("stock_pl", stockPl ? joined(stockPl->get_array()) : GridValue());
  put("mainline", text(mainline));
  return row;
}

// The kind is printed too, since an int 1 and a text 1 would otherwise read the same. The names
// must follow the order of the alternatives in raw(), whose index picks them.
std::string describe(const GridValue& v) {
  static const char* const kinds[] = {"null", "bool", "int", "double", "text"};
  return std::string(kinds[v.raw().index()]) + " " + v.textForm().toStdString();
}

std::string failureText(std::exception_ptr error) { return errorText(error).toStdString(); }

}  // namespace

// Ends in one of three ways: unjudged, a failure text without rows, or rows without a failure
// text.
FeedOutcome plainRows(std::string_view reply, double ormixUsd, const HashrateData& hashrates) {
  FeedOutcome out;
  // Fetching the servers: the reply must be a JSON object whose "status" is "ok".
  json::value parsed;
  try {
    parsed = parseReply(reply);
    if (!parsed.is_object()) throw std::runtime_error("the reply is not an object");
    const json::value* status = at(&parsed, "status");
    if (!status || !status->is_string() || status->get_string() != "ok") throw AppException(QStringLiteral("Rent request failed."));
  } catch (const Unjudged&) {
    out.unjudged = true;
    return out;
  } catch (...) {
    // Only errors of this first stage get the prefix; those from the mapping stage below are
    // passed on bare. fastRows draws the same line.
    out.failure = "Failed to fetch servers: " + failureText(std::current_exception());
    return out;
  }
  // Mapping the records: the two lists must be there, and every record of the right shape.
  try {
    const json::value* all = at(&parsed, "all_servers");
    const json::value* mine = at(&parsed, "my_servers");
    // all_servers is checked first, so a reply lacking both lists fails on that one.
    if (!all || !all->is_array()) throw std::runtime_error("all_servers is missing");
    if (!mine || !mine->is_array()) throw std::runtime_error("my_servers is missing");
    for (const json::value& server : all->get_array()) {
      try {
        out.rows.push_back(serverRow(server, mine->get_array(), ormixUsd, hashrates));
      } catch (const ShapeError&) {
        // ShapeError is a std::exception too, so without this earlier handler it would become an
        // error row instead of failing the feed.
        throw;
      } catch (const std::exception&) {
        // Other errors cost only their own record: it becomes a row with the single field rig_id
        // set to "error", and the mapping goes on.
        out.rows.push_back(GridRow{{QStringLiteral("rig_id"), GridValue(QStringLiteral("error"))}});
      }
    }
  } catch (...) {
    // Drops the rows made before the failure: if the third record has a wrong shape, the first two
    // must not remain.
    out.rows.clear();
    out.failure = failureText(std::current_exception());
  }
  return out;
}

FeedOutcome fastRows(ServersFeed& feed, std::string_view reply, double ormixUsd, const HashrateData& hashrates) {
  FeedOutcome out;
  // As the HTTP client hands replies over: with room past the end.
  QByteArray bytes;
  // Reserving before the append leaves the 64 spare bytes in place behind the text.
  bytes.reserve(static_cast<qsizetype>(reply.size()) + 64);
  bytes.append(reply.data(), static_cast<qsizetype>(reply.size()));
  std::shared_ptr<ServersReply> servers;
  try {
    servers = feed.read(bytes);
  } catch (...) {
    out.failure = "Failed to fetch servers: " + failureText(std::current_exception());
    return out;
  }
  try {
    ServersFeed::requireLists(*servers);
    // The reply is moved into the call, so requireLists has to come before it and servers must not
    // be used after it.
    const GridTable table = ServersFeed::rows(std::move(*servers), ormixUsd, hashrates);
    for (std::size_t r = 0; r < table.rowCount(); ++r) out.rows.push_back(table.row(r));
  } catch (...) {
    // row() may throw part-way through the copying, so a failure clears what was collected, as
    // plainRows does.
    out.rows.clear();
    out.failure = failureText(std::current_exception());
  }
  return out;
}

// Returns an empty text when both agree, else the first difference found: failure, then row count,
// then fields. It does not look at `unjudged`; such an outcome has neither rows nor failure, so
// the caller has to check for it first.
std::string firstDifference(const FeedOutcome& fast, const FeedOutcome& plain) {
  if (fast.failure != plain.failure)
    return "failure: fast \"" + fast.failure + "\", plain \"" + plain.failure + "\"";
  if (fast.rows.size() != plain.rows.size())
    return "rows: fast " + std::to_string(fast.rows.size()) + ", plain " + std::to_string(plain.rows.size());
  for (std::size_t r = 0; r < fast.rows.size(); ++r) {
    const auto& a = fast.rows[r].entries();
    const auto& b = plain.rows[r].entries();
    const std::string where = "row " + std::to_string(r);
    // Running to the longer length lets a surplus field at the end be named; the two length checks
    // must precede any access to a[i] or b[i].
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
      if (i >= a.size()) return where + ": fast lacks " + b[i].first.toStdString();
      if (i >= b.size()) return where + ": plain lacks " + a[i].first.toStdString();
      if (a[i].first != b[i].first) return where + ": field " + a[i].first.toStdString() + " against " + b[i].first.toStdString();
      if (!GridValueKey::same(a[i].second, b[i].second))
        return where + " " + a[i].first.toStdString() + ": fast " + describe(a[i].second) + ", plain " + describe(b[i].second);
    }
  }
  return {};
}

// Built on the first call and shared from then on, so estimates found in it stay valid across
// calls.
const HashrateData& sampleHashrates() {
  static const HashrateData data = [] {
    HashrateData h;
    const char* gpus[] = {"NVIDIA GeForce RTX 3060", "NVIDIA GeForce RTX 3080", "NVIDIA GeForce RTX 3090",
                          "NVIDIA GeForce RTX 4090", "NVIDIA A100", "NVIDIA H100", "RTX 4090"};
    double revenue = 0.3;
    // The revenue grows before each insert, giving 0.65 for the first name and 2.75 for the last,
    // so an estimate taken from the wrong model shows in the revenue. If two names format to one
    // key, the later entry stands.
    for (const char* name : gpus) h.gpuHashrates.insert(RentRepository::formatGpuName(QString::fromLatin1(name)), {QStringLiteral("KAS"), revenue += 0.35});
    // The CPU keys are written in lower case and inserted as they are, so they must already have
    // the form formatCpuName produces.
    h.cpuHashrates.insert(QStringLiteral("amd epyc 7302 16-core processor"), {QStringLiteral("XMR"), 0.25});
    h.cpuHashrates.insert(QStringLiteral("amd ryzen 9 5950x 16-core processor"), {QStringLiteral("XMR"), 0.4});
    return h;
  }();
  return data;
}

}  // namespace servers_reference
