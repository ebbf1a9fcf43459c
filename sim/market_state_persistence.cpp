// The state file's form: the whole changeable marketplace as JSON text, and restoring from it.
#include "foundation/json_text.h"
#include "json_access.h"
#include "market_state.h"
#include "market_world.h"

#include <boost/json.hpp>
#include <stdexcept>

namespace sim {

namespace json = boost::json;
namespace ja = json_access;
using market_detail::optionalInt;

namespace {

json::object bidToJson(const Bid& b) {
  return json::object{{"owner", b.owner}, {"id", b.id},       {"active", b.active},     {"to_cache", b.toCache},
                      {"cached", b.cached}, {"price", b.price}, {"currency", b.currency}, {"pl", b.pl},
                      {"bid_too_low", b.tooLow}};
}

// Reads a required member or throws with the name of its key. Only the four specialisations below
// have a body, so another type does not link.
template <typename T>
T need(const json::object& o, std::string_view key);

// Accepts 12.0 as 12, but not the text "12", because integer() is called without acceptText.
template <>
std::int64_t need<std::int64_t>(const json::object& o, std::string_view key) {
  const auto v = ja::integer(ja::field(o, key));
  if (!v) throw std::runtime_error("state file: \"" + std::string(key) + "\" must be a whole number");
  return *v;
}
// A whole number is accepted too, so a price written as 5 reads as 5.0.
template <>
double need<double>(const json::object& o, std::string_view key) {
  const auto v = ja::number(ja::field(o, key));
  if (!v) throw std::runtime_error("state file: \"" + std::string(key) + "\" must be a number");
  return *v;
}
template <>
std::string need<std::string>(const json::object& o, std::string_view key) {
  const auto v = ja::text(ja::field(o, key));
  if (!v) throw std::runtime_error("state file: \"" + std::string(key) + "\" must be a text");
  return *v;
}
// No conversion here: 0 and 1 are refused.
template <>
bool need<bool>(const json::object& o, std::string_view key) {
  const json::value* v = ja::field(o, key);
  if (!v || !v->is_bool()) throw std::runtime_error("state file: \"" + std::string(key) + "\" must be true or false");
  return v->get_bool();
}

// Missing and null both mean "no value", but a value of the wrong type still throws through
// need().
std::optional<std::int64_t> optionalIntFrom(const json::object& o, std::string_view key) {
  const json::value* v = ja::field(o, key);
  if (!v || v->is_null()) return std::nullopt;
  return need<std::int64_t>(o, key);
}

// Returns a reference into the parsed document, which restore() keeps alive until it ends.
const json::array& needArray(const json::object& o, std::string_view key) {
  const json::value* v = ja::field(o, key);
  if (!v || !v->is_array()) throw std::runtime_error("state file: \"" + std::string(key) + "\" must be a list");
  return v->get_array();
}

}  // namespace

// For callers outside the lock. changed() already holds it and uses stateTextLocked() directly,
// since a std::mutex cannot be locked twice by one thread.
std::string MarketState::stateText() {
  std::lock_guard lock(mutex_);
  return stateTextLocked();
}

// Writes what can change during a run; the servers themselves are left out because the seed and
// the count recreate them. Each key here has its reader in restore(), so a field added to one
// belongs in the other.
std::string MarketState::stateTextLocked() const {
  const World& w = *world_;
  json::object root;
  // restore() accepts exactly this number, so a new layout needs both places changed.
  root["format"] = 1;
  root["seed"] = settings_.seed;
  root["servers"] = static_cast<std::uint64_t>(settings_.servers);
  // Order and offer times are in the marketplace's clock, so without the offset a restart would
  // turn that clock back and delay their expiry.
  root["clock_offset_ms"] = clockOffsetMs_.load();
  // The counters are saved so that ids handed out after a restart do not repeat those already in
  // the file.
  root["next"] = json::object{{"order", w.nextOrderId},
                              {"bid", w.nextBidId},
                              {"worker", w.nextWorkerId},
                              {"offer", w.nextOfferNumber},
                              {"farm_worker_seq", w.farmWorkerSeq}};
  json::object wallets;
  // JSON keys are texts, so the user id is written as digits and read back with stoll. The pair
  // holds the bitcoin balance first and the ORMIX balance second.
  for (const auto& [user, wallet] : w.wallets)
    wallets[std::to_string(user)] = json::object{{kBitcoin, wallet.first}, {kOrmix, wallet.second}};
  root["wallets"] = std::move(wallets);
  // Saving the sessions lets signed-in clients stay signed in across a restart; one still waiting
  // for its code is saved as unverified.
  json::array sessions;
  for (const auto& [token, s] : sessions_)
    sessions.emplace_back(json::object{{"token", token}, {"user_id", s.userId}, {"verified", s.verified}});
  root["sessions"] = std::move(sessions);
  json::array orders;
  for (const Order& o : w.orders) {
    json::object j;
    j["id"] = o.id;
    j["user_id"] = o.userId;
    j["server_id"] = o.serverId;
    j["type"] = o.type;
    j["currency"] = o.currency;
    j["image"] = o.image;
    j["price"] = o.price;
    j["mrl"] = o.mrl;
    j["ct"] = o.ct;
    j["deploy_ready_at"] = o.deployReadyAt;
    j["mon_override"] = o.monOverride;
    j["flashbid"] = o.flashbid;
    j["paused"] = o.paused;
    j["online"] = o.online;
    // An order without a rating is written as null, which number() reads back as no value.
    j["my_past_rating"] = o.myPastRating ? json::value(*o.myPastRating) : json::value(nullptr);
    j["fee"] = o.fee;
    j["creation_fee"] = o.creationFee;
    j["ports"] = o.ports;
    j["env"] = o.env;
    j["command"] = o.command;
    j["oc"] = o.oc;
    orders.emplace_back(std::move(j));
  }
  root["orders"] = std::move(orders);
  json::array changedServers;
  for (const ServerRecord& s : w.catalog.servers()) {
    // Servers whose bids were never touched come out of the seed again, so only the others take up
    // room in the file.
    if (!s.bidsChanged) continue;
    json::array bids;
    for (const Bid& b : s.bids) bids.emplace_back(bidToJson(b));
    changedServers.emplace_back(json::object{{"id", s.id}, {"base_rental", s.baseRental}, {"bids", std::move(bids)}});
  }
  root["changed_servers"] = std::move(changedServers);
  json::array workers;
  for (const Worker& wk : w.workers)
    workers.emplace_back(json::object{{"id", wk.id},
                                      {"farm_id", wk.farmId},
                                      {"name", wk.name},
                                      {"password", wk.password},
                                      {"platform", wk.platform},
                                      {"created_at", wk.createdAt},
                                      {"bound_server", wk.boundServer},
                                      {"bound_order", wk.boundOrder}});
  root["workers"] = std::move(workers);
  json::array offers;
  for (const Offer& o : w.offers)
    offers.emplace_back(json::object{{"offer_number", o.offerNumber},
                                     {"id", o.id},
                                     {"type", o.type},
                                     {"amount", o.amount},
                                     {"status", o.status},
                                     {"rent_time", o.rentTime},
                                     {"annual_rate", o.annualRate},
                                     {"creation_time", o.creationTime},
                                     {"owner_user_id", o.ownerUserId},
                                     {"rent_user_id", optionalInt(o.rentUserId)},
                                     {"rent_start_time", optionalInt(o.rentStartTime)},
                                     {"cancellation_time", optionalInt(o.cancellationTime)},
                                     {"processed_cancel", o.processedCancel}});
  root["offers"] = std::move(offers);
  return json_text::write(root);
}

// Everything is built in a separate world and swapped in at the end, so a file that turns out to
// be bad halfway through throws and leaves the running marketplace as it was.
void MarketState::restore(const std::string& text) {
  const json::value parsed = json_text::parse(text);
  if (!parsed.is_object()) throw std::runtime_error("state file: not a JSON object");
  const json::object& root = parsed.get_object();
  if (need<std::int64_t>(root, "format") != 1) throw std::runtime_error("state file: unknown format");
  // The server list is generated from these two settings. With other values, the saved server ids
  // could refer to different machines or to none.
  if (static_cast<std::uint64_t>(need<std::int64_t>(root, "seed")) != settings_.seed ||
      static_cast<std::size_t>(need<std::int64_t>(root, "servers")) != settings_.servers)
    throw std::runtime_error("state file: made for another --seed or --servers");

  auto w = std::make_unique<World>(settings_.seed, settings_.servers);
  seed(*w);  // the servers' seeded auction state and owners; the lists below replace the rest
  const json::value* nextValue = ja::field(root, "next");
  if (!nextValue || !nextValue->is_object()) throw std::runtime_error("state file: \"next\" is missing");
  const auto& next = nextValue->get_object();
  w->nextOrderId = need<std::int64_t>(next, "order");
  w->nextBidId = need<std::int64_t>(next, "bid");
  w->nextWorkerId = need<std::int64_t>(next, "worker");
  w->nextOfferNumber = need<std::int64_t>(next, "offer");
  w->farmWorkerSeq = need<std::int64_t>(next, "farm_worker_seq");
  // Wallets are optional: users named in the file get the saved balances, the others keep the
  // seeded ones.
  if (const json::value* wallets = ja::field(root, "wallets"); wallets && wallets->is_object()) {
    for (const auto& entry : wallets->get_object()) {
      if (!entry.value().is_object()) throw std::runtime_error("state file: a wallet must be an object");
      w->wallets[std::stoll(std::string(entry.key()))] = {need<double>(entry.value().get_object(), kBitcoin),
                                                          need<double>(entry.value().get_object(), kOrmix)};
    }
  }
  // Collected in a local map for the same reason as the new world: sessions_ must not change
  // before the whole file has been read.
  std::map<std::string, Session> sessions;
  for (const auto& item : needArray(root, "sessions")) {
    // as_object() throws on a value of another kind, whereas get_object() requires that the kind
    // was checked before.
    const auto& o = item.as_object();
    Session s{need<std::string>(o, "token"), need<std::int64_t>(o, "user_id"), need<bool>(o, "verified")};
    sessions[s.token] = s;
  }
  // Orders: first free every server the seed gave a user order, then take the saved ones.
  for (auto& s : w->catalog.servers()) {
    // The saved list may no longer contain a seeded order. Its server would then stay rented with
    // no order left to end the rental.
    if (s.userOrderId != 0) {
      s.userOrderId = 0;
      s.userOrderOnDemand = false;
    }
  }
  w->orders.clear();
  for (const auto& item : needArray(root, "orders")) {
    const auto& j = item.as_object();
    Order o;
    o.id = need<std::int64_t>(j, "id");
    o.userId = need<std::int64_t>(j, "user_id");
    o.serverId = need<std::int64_t>(j, "server_id");
    o.type = need<std::string>(j, "type");
    o.currency = need<std::string>(j, "currency");
    o.image = need<std::string>(j, "image");
    o.price = need<double>(j, "price");
    o.mrl = need<std::int64_t>(j, "mrl");
    o.ct = need<std::int64_t>(j, "ct");
    o.deployReadyAt = need<std::int64_t>(j, "deploy_ready_at");
    o.monOverride = static_cast<int>(need<std::int64_t>(j, "mon_override"));
    o.flashbid = need<bool>(j, "flashbid");
    o.paused = need<bool>(j, "paused");
    o.online = need<bool>(j, "online");
    if (const auto rating = ja::number(ja::field(j, "my_past_rating"))) o.myPastRating = *rating;
    o.fee = need<double>(j, "fee");
    o.creationFee = need<double>(j, "creation_fee");
    // Ports and environment may be missing and then stay empty objects, unlike the required fields
    // read through need().
    if (const json::value* v = ja::field(j, "ports"); v && v->is_object()) o.ports = v->get_object();
    if (const json::value* v = ja::field(j, "env"); v && v->is_object()) o.env = v->get_object();
    o.command = need<std::string>(j, "command");
    // Taken over as it stands, whatever its JSON kind; when missing it stays null.
    if (const json::value* v = ja::field(j, "oc")) o.oc = *v;
    ServerRecord* s = w->catalog.find(o.serverId);
    // An order cannot do without its server, so an unknown id stops the restore.
    if (!s) throw std::runtime_error("state file: order " + std::to_string(o.id) + " names an unknown server");
    // The server's side of the link is not saved on its own; it is rebuilt here from the order's
    // id and type.
    s->userOrderId = o.id;
    s->userOrderOnDemand = o.type == "on-demand";
    w->orders.push_back(std::move(o));
  }
  // Auction: every server whose bids changed during the run is saved whole.
  for (const auto& item : needArray(root, "changed_servers")) {
    const auto& j = item.as_object();
    ServerRecord* s = w->catalog.find(need<std::int64_t>(j, "id"));
    // Unlike for an order, an id that the catalogue does not have is passed over here.
    if (!s) continue;
    s->baseRental = static_cast<int>(need<std::int64_t>(j, "base_rental"));
    // The saved list is complete, so the seeded bids must go first or they would appear next to
    // the saved ones.
    s->bids.clear();
    for (const auto& b : needArray(j, "bids")) {
      const auto& bo = b.as_object();
      Bid bid;
      bid.owner = need<std::int64_t>(bo, "owner");
      bid.id = need<std::int64_t>(bo, "id");
      bid.active = need<bool>(bo, "active");
      bid.toCache = need<bool>(bo, "to_cache");
      bid.cached = need<bool>(bo, "cached");
      bid.price = need<double>(bo, "price");
      bid.currency = need<std::string>(bo, "currency");
      bid.pl = static_cast<int>(need<std::int64_t>(bo, "pl"));
      bid.tooLow = need<bool>(bo, "bid_too_low");
      s->bids.push_back(bid);
    }
    // The flag is not in the file. Without setting it again, the next save would leave this server
    // out and its bids would be lost.
    s->bidsChanged = true;
  }
  // Workers and offers are saved in full, so the seeded ones are dropped before the saved ones are
  // added.
  w->workers.clear();
  for (const auto& item : needArray(root, "workers")) {
    const auto& j = item.as_object();
    Worker wk;
    wk.id = need<std::int64_t>(j, "id");
    wk.farmId = need<std::int64_t>(j, "farm_id");
    wk.name = need<std::string>(j, "name");
    wk.password = need<std::string>(j, "password");
    wk.platform = static_cast<int>(need<std::int64_t>(j, "platform"));
    wk.createdAt = need<std::int64_t>(j, "created_at");
    wk.boundServer = need<std::int64_t>(j, "bound_server");
    wk.boundOrder = need<std::int64_t>(j, "bound_order");
    w->workers.push_back(wk);
  }
  w->offers.clear();
  for (const auto& item : needArray(root, "offers")) {
    const auto& j = item.as_object();
    Offer o;
    o.offerNumber = need<std::int64_t>(j, "offer_number");
    o.id = need<std::string>(j, "id");
    o.type = need<std::string>(j, "type");
    o.amount = need<std::int64_t>(j, "amount");
    o.status = need<std::string>(j, "status");
    o.rentTime = need<std::int64_t>(j, "rent_time");
    o.annualRate = need<double>(j, "annual_rate");
    o.creationTime = need<std::int64_t>(j, "creation_time");
    o.ownerUserId = need<std::int64_t>(j, "owner_user_id");
    o.rentUserId = optionalIntFrom(j, "rent_user_id");
    o.rentStartTime = optionalIntFrom(j, "rent_start_time");
    o.cancellationTime = optionalIntFrom(j, "cancellation_time");
    // A renter's cancellation saved before it was processed stays pending, and settle() finishes
    // it after the restart.
    o.processedCancel = need<bool>(j, "processed_cancel");
    w->offers.push_back(std::move(o));
  }
  // Rentals and bids were written straight into the records above, so the catalogue is told about
  // every server before the world goes into use.
  for (auto& s : w->catalog.servers()) w->catalog.markChanged(s);

  // The lock is taken only now, so requests are not held up while the text is parsed and the world
  // is built.
  std::lock_guard lock(mutex_);
  world_ = std::move(w);
  sessions_ = std::move(sessions);
  // A missing offset counts as 0, which means real time.
  clockOffsetMs_ = ja::integer(ja::field(root, "clock_offset_ms")).value_or(0);
  // Tells snapshot readers that the auction state is new. The listener is not called here, so it
  // hears of the restored state with the next change.
  ++snapshotVersion_;
}

}  // namespace sim
