// Web API: the servers feed, estimates, prices, balances, orders and their actions.
#include "http_error.h"
#include "foundation/json_text.h"
#include "json_access.h"
#include "market_state.h"
#include "market_world.h"

#include <boost/json.hpp>
#include <algorithm>
#include <regex>
#include <set>
#include <cmath>
#include <numbers>

namespace sim {

namespace json = boost::json;
namespace ja = json_access;
using market_detail::round2;
using market_detail::round8;

namespace {

// Writes the number with the same JSON writer as the reply bodies, so an amount quoted in a
// refusal is formatted by the same code as the amounts in the replies.
std::string formatNumber(double v) { return json_text::write(json::value(v)); }

// Keeps the order of the ids; an empty list gives an empty array, not null.
json::array intArray(const std::vector<std::int64_t>& ids) {
  json::array a;
  for (auto id : ids) a.emplace_back(id);
  return a;
}

}  // namespace

// Settles under the lock before it reads the catalog, so the list of all servers and the user's
// own list come from the same moment. The own list is returned as ready JSON text.
MarketState::ServersReply MarketState::servers(std::int64_t userId) {
  std::lock_guard lock(mutex_);
  settle(nowMs() / 1000);
  ServersReply reply;
  reply.allServers = world_->catalog.serversArray();
  reply.myServers = json_text::write(intArray(world_->catalog.ownedBy(userId)));
  return reply;
}

// Takes no lock: the estimates come from a static function of the catalog class, not from world_.
std::string MarketState::mcDataBody() const {
  json::object o;
  o["status"] = "ok";
  o["data"] = ServerCatalog::miningEstimates();
  return json_text::write(o);
}

std::string MarketState::pricesBody() const {
  // Prices drift a little over a ten-minute cycle, as a live market's do.
  const double t = static_cast<double>(nowMs()) / 1000.0;
  // The sine has a period of 600 s and stays in [-1, 1]. At t = 150 s into a cycle it is 1, which
  // puts bitcoin 0.4% and ORMIX 2% above their base prices; at 450 s it is -1 and both are as far
  // below.
  const double wave = std::sin(t * 2.0 * std::numbers::pi / 600.0);
  json::object prices;
  prices[kBitcoin] = round2(ServerCatalog::kBtcUsd * (1.0 + 0.004 * wave));
  // Kept to six decimals where bitcoin gets two.
  prices[kOrmix] = std::round(ServerCatalog::kOrmixUsd * (1.0 + 0.02 * wave) * 1e6) / 1e6;
  json::object o;
  o["status"] = "ok";
  o["coin_prices_in_usd"] = std::move(prices);
  return json_text::write(o);
}

std::string MarketState::balancesBody(std::int64_t userId) {
  std::lock_guard lock(mutex_);
  // The map's operator[] adds a wallet with two zero balances for a user it has not seen. This
  // call can therefore change the world, and needs the lock even though it looks like a read.
  const auto& wallet = world_->wallets[userId];
  json::array wallets;
  wallets.emplace_back(json::object{{"name", kBitcoin},
                                    {"balance", round8(wallet.first)},
                                    {"deposit", "bc1qdemo" + std::to_string(userId) + "x0"}});
  wallets.emplace_back(json::object{{"name", kOrmix},
                                    {"balance", round8(wallet.second)},
                                    {"deposit", "ormix1demo" + std::to_string(userId)}});
  json::object o;
  o["status"] = "ok";
  o["wallets"] = std::move(wallets);
  o["user_id"] = userId;
  return json_text::write(o);
}

// Builds the web API's view of one order from the stored record and the given time; spend and
// mon_container are worked out here. It takes no lock itself, and ordersBody calls it with the
// lock held.
json::object MarketState::orderObject(const Order& order, std::int64_t nowSec) const {
  const ServerRecord* server = world_->catalog.find(order.serverId);
  json::object o;
  o["id"] = order.id;
  o["price"] = order.price;
  o["mrl"] = order.mrl;
  o["image"] = order.image;
  o["currency"] = order.currency;
  // The time run is held between 0 and the rental's maximum length, so spend stops growing once
  // mrl seconds have passed and cannot go negative if the clock is behind ct.
  const std::int64_t ran = std::clamp<std::int64_t>(nowSec - order.ct, 0, order.mrl);
  // The price is per day and the time in seconds: at 2.4 a day, 3600 s give 2.4 * 3600 / 86400 =
  // 0.1.
  o["spend"] = round8(order.price * static_cast<double>(ran) / 86400.0);
  o["ct"] = order.ct;
  // An order whose server the catalog no longer finds is still listed, with empty specs.
  o["specs"] = server ? world_->catalog.specs(*server) : json::object{};
  o["si"] = order.serverId;
  o["my_past_rating"] = order.myPastRating ? json::value(*order.myPastRating) : json::value(nullptr);
  // An override of 0 or more wins. Otherwise the value follows the clock: 0 until deployReadyAt, 2
  // from that second on.
  o["mon_container"] = order.monOverride >= 0 ? order.monOverride : (nowSec < order.deployReadyAt ? 0 : 2);
  o["flashbid"] = order.flashbid;
  o["paused"] = order.paused;
  o["online"] = order.online;
  o["fee"] = order.fee;
  o["creation_fee"] = order.creationFee;
  o["type"] = order.type;
  o["ports"] = order.ports;
  return o;
}

std::string MarketState::ordersBody(std::int64_t userId) {
  std::lock_guard lock(mutex_);
  // One reading of the clock serves both settling and each order's figures, so the orders in a
  // reply agree with one another.
  const std::int64_t nowSec = nowMs() / 1000;
  settle(nowSec);
  json::array orders;
  for (const Order& order : world_->orders)
    if (order.userId == userId) orders.emplace_back(orderObject(order, nowSec));
  json::object o;
  o["status"] = "ok";
  o["orders"] = std::move(orders);
  return json_text::write(o);
}

namespace {

// The marketplace's own images, or any other Docker image named as Docker names them
// ([registry[:port]/]path[:tag]); its placeholder for "your own image" is not an image.
bool knownImage(const std::string& image) {
  // The exact list is tried first. A name under ormixlabs/ that is not on it is refused before the
  // general pattern, which would otherwise accept a name such as ormixlabs/other:1.
  static const std::set<std::string> own = {"ormixlabs/jupyter:ubuntu24.04-v2", "ormixlabs/ml-tools:0.1",
                                            "ormixlabs/torch:2.0.1", "ormixlabs/hiveos:0.4"};
  if (own.count(image)) return true;
  if (image.rfind("ormixlabs/", 0) == 0) return false;
  // Static, so the pattern is compiled once, on the first call that gets this far. It accepts
  // localhost:5000/app:1.0 but not Ubuntu, because a path part must be lower-case.
  static const std::regex reference(
      R"(^(?:[a-zA-Z0-9.-]+(?::[0-9]{1,5})?/)?[a-z0-9]+(?:(?:[._]|__|-+)[a-z0-9]+)*(?:/[a-z0-9]+(?:(?:[._]|__|-+)[a-z0-9]+)*)*(?::[A-Za-z0-9_][A-Za-z0-9_.-]{0,127})?$)");
  // The length test comes first, so the pattern is not run on names longer than 255 characters.
  return image.size() <= 255 && std::regex_match(image, reference);
}

}  // namespace

// Works in three stages: checks on the body alone, without the lock; checks against the server and
// the wallet, under the lock; then the changes. Each refusal returns before an order number is
// used or a fee is taken, so a new check belongs above the creation of the order. Refusals are
// returned as objects with status "error", not thrown.
json::object MarketState::createOrder(std::int64_t userId, const json::object& body) {
  auto refuse = [](const std::string& message) {
    return json::object{{"error", message}, {"status", "error"}};
  };
  const auto serverId = ja::integer(ja::field(body, "renting_server"), true);
  if (!serverId) return refuse("Choose the server to rent (\"renting_server\" must be a server id).");
  const auto currency = ja::text(ja::field(body, "currency"));
  if (!currency || currency->empty()) return refuse("Choose the currency to pay in.");
  if (*currency != kOrmix && *currency != kBitcoin) return refuse("Unknown currency \"" + *currency + "\".");
  const auto image = ja::text(ja::field(body, "image"));
  if (!image || image->empty()) return refuse("Choose a container image.");
  const auto type = ja::text(ja::field(body, "type"));
  if (!type || (*type != "on-demand" && *type != "spot")) return refuse("The order type must be on-demand or spot.");
  const json::value* ports = ja::field(body, "ports");
  if (!ports || !ports->is_object()) return refuse("Port forwarding is missing (\"ports\" must be an object).");
  if (ports->get_object().size() > 20) return refuse("At most 20 ports can be forwarded.");
  for (const auto& entry : ports->get_object()) {
    const std::string port(entry.key());
    std::int64_t p = 0;
    // At most five digits reach std::stoll, so it can neither throw nor overflow; 65536 passes
    // this test and is refused by the range check below.
    bool digits = !port.empty() && port.size() <= 5;
    for (char c : port) digits = digits && c >= '0' && c <= '9';
    if (digits) p = std::stoll(port);
    if (!digits || p < 1 || p > 65535) return refuse("\"" + port + "\" is not a port number (1 to 65535).");
    const auto kind = ja::text(&entry.value());
    if (!kind || (*kind != "tcp" && *kind != "udp" && *kind != "http"))
      return refuse("Port " + port + " must be forwarded as tcp, udp or http.");
  }
  if (!knownImage(*image))
    return refuse("Unknown image \"" + *image + "\": choose one of the marketplace's images or name a Docker image (such as nvidia/cuda:12.2.0-base-ubuntu22.04).");
  std::size_t httpPorts = 0;
  // Each comparison adds 0 or 1. The loop above has already made sure that the values are tcp, udp
  // or http.
  for (const auto& entry : ports->get_object()) httpPorts += entry.value() == "http";
  if (httpPorts > 1) return refuse("Only one port can be forwarded as http.");
  const json::value* env = ja::field(body, "env");
  if (!env || !env->is_object()) return refuse("Environment variables are missing (\"env\" must be an object).");
  for (const auto& entry : env->get_object())
    if (!entry.value().is_string()) return refuse("Environment variable " + std::string(entry.key()) + " must be a text.");
  if (const json::value* remember = ja::field(body, "remember_password"); remember && !remember->is_bool() && !remember->is_null())
    return refuse("\"remember_password\" must be true or false.");
  // These fields may be absent, but one that is present must be a string. The get_string calls on
  // dockerhub_auth just below and on command further down depend on this check.
  for (const char* key : {"dockerhub_auth", "jupyter_token", "ssh_password", "command"})
    if (const json::value* v = ja::field(body, key); v && !v->is_string())
      return refuse(std::string("\"") + key + "\" must be a text.");
  if (const json::value* auth = ja::field(body, "dockerhub_auth"); auth && auth->get_string().find(':') == json::string::npos)
    return refuse("Docker Hub credentials must be given as user:token.");

  // From here to the return the lock is held without a break, so two requests for the same server
  // cannot both find it free.
  std::lock_guard lock(mutex_);
  const std::int64_t nowSec = nowMs() / 1000;
  // Settling comes before the server is looked up, so the checks below see the state as of now.
  settle(nowSec);
  World& w = *world_;
  ServerRecord* s = w.catalog.find(*serverId);
  if (!s) return refuse("Server " + std::to_string(*serverId) + " does not exist.");
  const std::string sid = std::to_string(s->id);
  if (!s->allows(*currency)) return refuse("Server " + sid + " does not accept payment in " + *currency + ".");
  if (s->owner == userId) return refuse("Server " + sid + " is your own server.");
  if (s->mrlHours <= 0) return refuse("Server " + sid + " takes no new rentals at the moment.");
  // Zero means that no user's order holds the server. The order is looked up only to word the
  // refusal: the caller's own order is named, while another user's, or one not found, gives the
  // plain message.
  if (s->userOrderId != 0) {
    const auto it = std::find_if(w.orders.begin(), w.orders.end(), [&](const Order& o) { return o.id == s->userOrderId; });
    if (it != w.orders.end() && it->userId == userId)
      return refuse("You already rent server " + sid + " (order " + std::to_string(it->id) + ").");
    return refuse("Server " + sid + " is already rented.");
  }
  if (s->baseRental != 0) return refuse("Server " + sid + " is already rented.");
  const bool btc = *currency == kBitcoin;
  double price = 0;
  if (*type == "spot") {
    if (!s->hasSpot) return refuse("Server " + sid + " does not offer spot rentals.");
    const json::value* spot = ja::field(body, "spotprice");
    std::optional<double> offered = ja::number(spot);
    // A spot price may also come as text. The whole text must be a finite number: "1.5" is taken,
    // while "1.5x" leaves a character unused and "abc" makes std::stod throw, and both end in the
    // refusal below.
    if (!offered && spot && spot->is_string()) {
      try {
        std::size_t used = 0;
        const std::string text(spot->get_string());
        const double v = std::stod(text, &used);
        if (used == text.size() && std::isfinite(v)) offered = v;
      } catch (const std::exception&) {
      }
    }
    if (!offered) return refuse("Spot price is not a number.");
    // The minimum is in the currency the order pays in; an offer equal to it is accepted.
    const double minimum = btc ? s->spotBtc : s->spotOrmix;
    if (*offered < minimum) return refuse("Spot Price must be at least " + formatNumber(minimum));
    price = *offered;
  } else {
    price = btc ? s->onDemandBtc : s->onDemandOrmix;
    const json::value* required = ja::field(body, "required_price");
    if (required && !required->is_null()) {
      const auto limit = ja::number(required);
      if (!limit) return refuse("\"required_price\" must be a number.");
      // required_price is the highest price the client agrees to, and may be left out. The margin
      // of 1e-9 absorbs floating-point noise: with a limit of 2.5, a price of 2.5 passes and 2.51
      // is refused.
      if (price > *limit + 1e-9)
        return refuse("Server " + sid + " now costs " + formatNumber(price) + " " + *currency +
                      " a day, more than the " + formatNumber(*limit) + " you saw; reload the servers and try again.");
    }
  }
  auto& wallet = w.wallets[userId];
  // A reference into the wallet, so the later assignment changes the stored balance of the chosen
  // currency.
  double& balance = btc ? wallet.first : wallet.second;
  // The balance must cover a full day, although only the creation fee is taken here.
  if (balance < price)
    return refuse("Not enough " + *currency + " on your balance: a day costs " + formatNumber(price) +
                  ", the balance is " + formatNumber(round8(balance)) + ".");

  Order o;
  o.id = w.nextOrderId++;
  o.userId = userId;
  o.serverId = s->id;
  o.type = *type;
  o.currency = *currency;
  o.image = *image;
  o.price = price;
  // Hours become seconds, the unit of ct and of the spend calculation: 24 hours are stored as
  // 86400.
  o.mrl = static_cast<std::int64_t>(s->mrlHours) * 3600;
  o.ct = nowSec;
  o.deployReadyAt = nowSec + settings_.deploySeconds;
  // Ten percent of the daily price, and half a percent for creation: a price of 2 gives a fee of
  // 0.2 and a creation fee of 0.01, so a balance of 10 drops to 9.99.
  o.fee = round8(price * 0.1);
  o.creationFee = round8(price * 0.005);
  o.ports = ports->get_object();
  o.env = env->get_object();
  if (const json::value* command = ja::field(body, "command")) o.command = std::string(command->get_string());
  balance = round8(balance - o.creationFee);
  // This link is what makes the check above refuse the next renter, so it must be set together
  // with storing the order.
  s->userOrderId = o.id;
  s->userOrderOnDemand = o.type == "on-demand";
  w.catalog.markChanged(*s);
  // Only an on-demand rental raises the snapshot version; a spot order leaves it as it is.
  if (s->userOrderOnDemand) ++snapshotVersion_;
  w.orders.push_back(o);
  changed();
  // "unverified" is also a success: the order exists and has its id, and only the server's
  // verified flag differs.
  return json::object{{"error", ""}, {"status", s->verified ? "completed" : "unverified"}, {"order_id", o.id}};
}

// Another user's order gets the same "not found" reply as an id that does not exist.
json::object MarketState::cancelOrder(std::int64_t userId, std::int64_t orderId) {
  std::lock_guard lock(mutex_);
  settle(nowMs() / 1000);
  auto& orders = world_->orders;
  for (std::size_t i = 0; i < orders.size(); ++i) {
    if (orders[i].id == orderId && orders[i].userId == userId) {
      // endOrder takes a position in the list, hence the loop by index. The loop is left straight
      // afterwards, so the index is not used again once the list may have changed.
      endOrder(i);
      changed();
      return json::object{{"status", "ok"}};
    }
  }
  return json::object{{"status", "error"}, {"error", "Order " + std::to_string(orderId) + " not found."}};
}

// Restarts the deployment clock without touching price, start time or fees.
json::object MarketState::resetContainer(std::int64_t userId, std::int64_t orderId) {
  std::lock_guard lock(mutex_);
  const std::int64_t nowSec = nowMs() / 1000;
  settle(nowSec);
  for (Order& o : world_->orders) {
    if (o.id != orderId || o.userId != userId) continue;
    if (!o.online)
      return json::object{{"status", "error"},
                          {"error", "The server of order " + std::to_string(orderId) + " is offline."}};
    // -1 drops any override, so mon_container follows the clock again and reads 0 until the new
    // deployReadyAt.
    o.monOverride = -1;
    o.deployReadyAt = nowSec + settings_.deploySeconds;
    changed();
    return json::object{{"status", "ok"}};
  }
  return json::object{{"status", "error"}, {"error", "Order " + std::to_string(orderId) + " not found."}};
}

}  // namespace sim
