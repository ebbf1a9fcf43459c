#include "market_state.h"

#include "hardware_models.h"
#include "http_error.h"
#include "foundation/json_text.h"
#include "json_access.h"
#include "prng.h"

#include <boost/json.hpp>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace sim {

namespace json = boost::json;
namespace ja = json_access;

namespace {

constexpr std::int64_t kOrderGraceSec = 3600;       // a finished order stays listed this long
constexpr std::int64_t kCancelProcessingMs = 60000;  // a renter's cancellation is processed after this
constexpr double kSecondsPerYear = 365.0 * 86400.0;

double round2(double v) { return std::round(v * 100.0) / 100.0; }
double round8(double v) { return std::round(v * 1e8) / 1e8; }

std::string uuidFrom(Prng& p) {
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 32; ++i) {
    if (i == 8 || i == 12 || i == 16 || i == 20) out += '-';
    out += hex[p.range(0, 15)];
  }
  return out;
}

std::string formatNumber(double v) { return json_text::write(json::value(v)); }

json::value optionalInt(const std::optional<std::int64_t>& v) {
  return v ? json::value(*v) : json::value(nullptr);
}

bool isHistoryStatus(const Offer& o) {
  return o.status == "finished" || o.status == "cancelled_by_owner" ||
         (o.status == "cancelled_by_renter" && o.processedCancel);
}

json::array intArray(const std::vector<std::int64_t>& ids) {
  json::array a;
  for (auto id : ids) a.emplace_back(id);
  return a;
}

}  // namespace

struct MarketState::World {
  World(std::uint64_t seed, std::size_t count) : catalog(seed, count) {}
  ServerCatalog catalog;
  std::vector<Order> orders;
  std::vector<Worker> workers;
  std::vector<Offer> offers;
  std::map<std::int64_t, std::pair<double, double>> wallets;  // user id: bitcoin, ORMIX
  std::int64_t nextOrderId = 731204;
  std::int64_t nextBidId = 900000000;
  std::int64_t nextWorkerId = 4818201;
  std::int64_t nextOfferNumber = 1000;
  std::int64_t farmWorkerSeq = 0;
};

MarketState::MarketState(const DemoSettings& settings) : settings_(settings), secrets_(std::random_device{}()) {
  world_ = std::make_unique<World>(settings_.seed, settings_.servers);
  seed(*world_);
}

MarketState::~MarketState() = default;

std::int64_t MarketState::nowMs() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count() + clockOffsetMs_.load();
}

void MarketState::advanceClock(std::int64_t seconds) {
  clockOffsetMs_ += seconds * 1000;
  std::lock_guard lock(mutex_);
  settle(nowMs() / 1000);
  changed();
}

void MarketState::reset() {
  auto fresh = std::make_unique<World>(settings_.seed, settings_.servers);
  std::lock_guard lock(mutex_);
  world_ = std::move(fresh);
  seed(*world_);
  ++snapshotVersion_;
  changed();
}

// ---------------------------------------------------------------- seeding

void MarketState::seed(World& w) const {
  const std::int64_t nowSec = nowMs() / 1000;
  Prng p(Prng::mix(settings_.seed, 0x5eed5eedULL));
  auto& servers = w.catalog.servers();
  const DemoAccount* accounts[] = {&settings_.plain, &settings_.withCode};

  for (const DemoAccount* a : accounts) w.wallets[a->userId] = {a->btcBalance, a->ormixBalance};

  // Each account owns a few servers ("my_servers").
  const std::vector<std::size_t> owned[] = {{5, 17, 42}, {9, 33}};
  for (int a = 0; a < 2; ++a)
    for (std::size_t i : owned[a])
      if (i < servers.size()) servers[i].owner = accounts[a]->userId;

  auto isDemoOwner = [&](const ServerRecord& s) {
    return s.owner == settings_.plain.userId || s.owner == settings_.withCode.userId;
  };
  // Servers for seeded orders and bids: free, open for bidding, paid in ORMIX, not the user's own.
  std::vector<bool> taken(servers.size(), false);
  auto pick = [&](std::size_t start) -> ServerRecord* {
    for (std::size_t k = 0; k < servers.size(); ++k) {
      const std::size_t i = (start + k * 7) % servers.size();
      ServerRecord& s = servers[i];
      if (taken[i] || s.baseRental != 0 || !s.openForBidding() || !s.allows(kOrmix) || isDemoOwner(s)) continue;
      taken[i] = true;
      return &s;
    }
    return nullptr;
  };
  auto userBid = [&](ServerRecord& s, std::int64_t user, double price, bool active, bool tooLow) {
    Bid b;
    b.owner = user;
    b.id = w.nextBidId++;
    b.active = active;
    b.price = round2(price);
    b.tooLow = tooLow;
    b.pl = HardwareModels::gpus()[static_cast<std::size_t>(s.gpuModel)].stockPl;
    return b;
  };

  struct OrderPlan {
    std::string type;
    bool flashbid;
    int mon;
    bool paused, online;
    std::int64_t agoSec;
    std::int64_t deployLeftSec;
    std::optional<double> rating;
    bool bitcoin;
  };
  const std::vector<OrderPlan> plans[] = {
      {{"on-demand", false, -1, false, true, 5 * 3600, 0, std::nullopt, false},
       {"on-demand", false, -1, false, true, 180, 40 * 60, std::nullopt, false},
       {"on-demand", false, -1, true, true, 26 * 3600, 0, 4.0, false},
       {"on-demand", false, -1, false, false, 9 * 3600, 0, std::nullopt, false},
       {"spot", false, 1, false, true, 40 * 60, 0, std::nullopt, false},
       {"spot", true, -1, false, true, 2 * 3600, 0, std::nullopt, false},
       {"spot", true, -1, false, true, 30 * 3600, 0, 5.0, false},
       {"on-demand", false, 3, false, true, 3600, 0, std::nullopt, true}},
      {{"on-demand", false, -1, false, true, 7 * 3600, 0, std::nullopt, false},
       {"spot", true, -1, false, true, 3 * 3600, 0, std::nullopt, false},
       {"on-demand", false, -1, true, true, 12 * 3600, 0, std::nullopt, false}},
  };

  // The farm's first workers, as if created earlier; the first two run the spot-auction orders.
  auto newWorker = [&](std::int64_t createdAt) {
    Worker wk;
    wk.id = w.nextWorkerId++;
    wk.farmId = settings_.farmId;
    wk.name = "rig-" + std::string(w.farmWorkerSeq + 1 < 100 ? (w.farmWorkerSeq + 1 < 10 ? "00" : "0") : "") +
              std::to_string(w.farmWorkerSeq + 1);
    ++w.farmWorkerSeq;
    wk.password = p.token(8);
    wk.createdAt = createdAt;
    w.workers.push_back(wk);
    return w.workers.size() - 1;
  };

  for (int a = 0; a < 2; ++a) {
    const DemoAccount& acc = *accounts[a];
    std::size_t cursor = a == 0 ? 60 : 260;
    for (const OrderPlan& plan : plans[a]) {
      ServerRecord* s = pick(cursor);
      cursor += 13;
      if (!s) break;
      Order o;
      o.id = w.nextOrderId++;
      o.userId = acc.userId;
      o.serverId = s->id;
      o.type = plan.type;
      o.flashbid = plan.flashbid;
      o.currency = plan.bitcoin && s->allows(kBitcoin) ? kBitcoin : kOrmix;
      const bool btc = o.currency == kBitcoin;
      if (plan.flashbid) {
        o.price = round2(s->minBid * 1.15);
        o.image = kFlashbidImage;
      } else if (plan.type == "spot") {
        o.price = btc ? round8(s->spotBtc * 1.1) : round2(s->spotOrmix * 1.1);
        o.image = "ormixlabs/torch:2.0.1";
      } else {
        o.price = btc ? s->onDemandBtc : s->onDemandOrmix;
        o.image = std::vector<std::string>{"ormixlabs/jupyter:ubuntu24.04-v2", "ormixlabs/ml-tools:0.1",
                                           "ormixlabs/torch:2.0.1"}[p.range(0, 2)];
      }
      o.mrl = static_cast<std::int64_t>(s->mrlHours) * 3600;
      std::int64_t ago = plan.agoSec;
      if (ago > o.mrl - 3 * 3600) ago = o.mrl / 3;
      o.ct = nowSec - ago;
      o.deployReadyAt = plan.deployLeftSec > 0 ? nowSec + plan.deployLeftSec : o.ct + 90;
      o.monOverride = plan.mon;
      o.paused = plan.paused;
      o.online = plan.online;
      o.myPastRating = plan.rating;
      o.fee = round8(o.price * 0.1);
      o.creationFee = round8(o.price * 0.005);
      o.ports = json::object{{"22", "tcp"}, {"8888", "http"}};
      if (plan.flashbid) {
        o.ports = json::object{};
        for (Bid& b : s->bids) b.active = false;
        s->bids.insert(s->bids.begin(), userBid(*s, acc.userId, o.price, true, false));
        if (a == 0) {
          const std::size_t wi = newWorker(o.ct - 600);
          w.workers[wi].boundServer = s->id;
          w.workers[wi].boundOrder = o.id;
          o.env = json::object{{"rig_id", std::to_string(w.workers[wi].id)}, {"rig_pass", w.workers[wi].password}};
        }
        json::array oc;
        for (int g = 0; g < s->gpuCount; ++g) oc.emplace_back(json::object{{"pl", s->stockPl.front()}});
        o.oc = std::move(oc);
      }
      s->userOrderId = o.id;
      s->userOrderOnDemand = o.type == "on-demand";
      w.orders.push_back(std::move(o));
    }
    if (a == 0) newWorker(nowSec - 86400);  // one free worker

    // Bids on other servers: active and last (the row shows the user's bid), outbid, too low,
    // and active but followed by someone else's.
    const int bidKinds = a == 0 ? 5 : 2;
    for (int k = 0; k < bidKinds; ++k) {
      ServerRecord* s = pick(a == 0 ? 400 + k * 31 : 900 + k * 31);
      if (!s) break;
      switch (k) {
        case 0:
        case 1:
          s->bids.push_back(userBid(*s, acc.userId, s->minBid * 1.3, true, false));
          break;
        case 2:
          s->bids.push_back(userBid(*s, acc.userId, s->minBid * 1.02, false, false));
          break;
        case 3:
          s->bids.push_back(userBid(*s, acc.userId, s->minBid * 0.8, false, true));
          break;
        default: {
          s->bids.insert(s->bids.begin(), userBid(*s, acc.userId, s->minBid * 1.2, true, false));
          Bid other = userBid(*s, p.range(100000, 999999), s->minBid * 1.1, true, false);
          s->bids.push_back(other);
          break;
        }
      }
    }
  }

  // MARLO: hundreds of open offers by other users, and each account's own offers and history.
  auto makeOffer = [&](std::int64_t owner, std::int64_t createdAgoMs) {
    Offer o;
    o.offerNumber = w.nextOfferNumber++;
    o.id = uuidFrom(p);
    o.type = p.chance(0.7) ? "fixed" : "flexible";
    o.amount = p.range(50, 5000) * 100;
    static const std::vector<std::int64_t> days = {1, 3, 7, 14, 30, 90};
    o.rentTime = days[p.weighted({2, 2, 5, 4, 5, 2})] * 86400;
    o.annualRate = round2(p.uniform(3.5, 24.0));
    o.creationTime = nowSec * 1000 - createdAgoMs;
    o.ownerUserId = owner;
    return o;
  };
  const std::int64_t nowMsValue = nowSec * 1000;
  for (int k = 0; k < 320; ++k) w.offers.push_back(makeOffer(p.range(100000, 999999), p.range(3600, 60 * 86400) * 1000));
  for (int a = 0; a < 2; ++a) {
    const std::int64_t me = accounts[a]->userId;
    const int scale = a == 0 ? 1 : 0;
    for (int k = 0; k < 1 + 2 * scale; ++k) w.offers.push_back(makeOffer(me, p.range(600, 5 * 86400) * 1000));
    for (int k = 0; k < 1 + scale; ++k) {  // own offers rented by others
      Offer o = makeOffer(me, p.range(10, 20) * 86400 * 1000);
      o.status = "rented";
      o.rentUserId = p.range(100000, 999999);
      o.rentStartTime = nowMsValue - std::min<std::int64_t>(o.rentTime * 1000 / 3, p.range(2, 48) * 3600 * 1000);
      w.offers.push_back(o);
    }
    for (int k = 0; k < 1 + scale; ++k) {  // offers the user leases from others
      Offer o = makeOffer(p.range(100000, 999999), p.range(10, 20) * 86400 * 1000);
      o.status = "rented";
      o.rentUserId = me;
      o.rentStartTime = nowMsValue - std::min<std::int64_t>(o.rentTime * 1000 / 4, p.range(1, 30) * 3600 * 1000);
      w.offers.push_back(o);
    }
    if (a == 0) {  // a cancellation the marketplace is still processing
      Offer o = makeOffer(p.range(100000, 999999), 12 * 86400 * 1000);
      o.status = "cancelled_by_renter";
      o.rentUserId = me;
      o.rentStartTime = nowMsValue - 3 * 86400 * 1000;
      o.rentTime = std::max<std::int64_t>(o.rentTime, 7 * 86400);
      o.cancellationTime = nowMsValue - 5000;
      w.offers.push_back(o);
    }
    for (int k = 0; k < 4 + 6 * scale; ++k) {  // history
      Offer o = makeOffer(k % 2 ? me : p.range(100000, 999999), p.range(100, 200) * 86400 * 1000);
      const int kind = k % 3;
      if (k % 2 == 0) o.rentUserId = me;
      else o.rentUserId = p.range(100000, 999999);
      o.rentStartTime = o.creationTime + p.range(1, 48) * 3600 * 1000;
      if (kind == 0) {
        o.status = "finished";
      } else if (kind == 1 && k % 2 == 0) {
        o.status = "cancelled_by_renter";
        o.processedCancel = true;
        o.cancellationTime = *o.rentStartTime + o.rentTime * 500;
      } else {
        o.status = "finished";
        if (k % 2 == 1 && kind == 1) {
          o.status = "cancelled_by_owner";
          o.rentUserId.reset();
          o.rentStartTime.reset();
          o.cancellationTime = o.creationTime + 3 * 86400 * 1000;
          o.processedCancel = true;
        }
      }
      w.offers.push_back(o);
    }
  }
}

// ---------------------------------------------------------------- bookkeeping

void MarketState::changed() {
  ++version_;
  if (listener_) listener_(version_, stateTextLocked());
}

void MarketState::onChange(std::function<void(std::uint64_t, const std::string&)> listener) {
  std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
}

void MarketState::endOrder(std::size_t index) {
  World& w = *world_;
  const Order order = w.orders[index];
  w.orders.erase(w.orders.begin() + static_cast<std::ptrdiff_t>(index));
  if (ServerRecord* s = w.catalog.find(order.serverId); s && s->userOrderId == order.id) {
    s->userOrderId = 0;
    s->userOrderOnDemand = false;
    if (order.flashbid) {
      const auto before = s->bids.size();
      std::erase_if(s->bids, [&](const Bid& b) { return b.owner == order.userId && b.active; });
      if (s->bids.size() != before) s->bidsChanged = true;
      ++snapshotVersion_;
    } else if (order.type == "on-demand") {
      ++snapshotVersion_;
    }
    w.catalog.markChanged(*s);
  }
  for (Worker& wk : w.workers)
    if (wk.boundOrder == order.id) wk.boundOrder = 0;
}

void MarketState::settle(std::int64_t nowSec) {
  World& w = *world_;
  bool any = false;
  for (std::size_t i = w.orders.size(); i-- > 0;) {
    if (nowSec >= w.orders[i].ct + w.orders[i].mrl + kOrderGraceSec) {
      endOrder(i);
      any = true;
    }
  }
  const std::int64_t nowMsValue = nowSec * 1000;
  for (Offer& o : w.offers) {
    if (o.status == "rented" && o.rentStartTime && nowMsValue >= *o.rentStartTime + o.rentTime * 1000) {
      o.status = "finished";
      any = true;
    } else if (o.status == "cancelled_by_renter" && !o.processedCancel && o.cancellationTime &&
               nowMsValue >= *o.cancellationTime + kCancelProcessingMs) {
      o.processedCancel = true;
      any = true;
    }
  }
  if (any) changed();
}

const DemoAccount* MarketState::account(std::int64_t userId) const {
  if (userId == settings_.plain.userId) return &settings_.plain;
  if (userId == settings_.withCode.userId) return &settings_.withCode;
  return nullptr;
}

std::size_t MarketState::serverCount() const {
  std::lock_guard lock(mutex_);
  return world_->catalog.servers().size();
}

std::int64_t MarketState::serverIdAt(std::size_t index) const {
  std::lock_guard lock(mutex_);
  const auto& servers = world_->catalog.servers();
  return index < servers.size() ? servers[index].id : 0;
}

std::string MarketState::randomToken(std::size_t bytes) {
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < bytes; ++i) {
    const auto v = secrets_();
    out += hex[v & 15];
    out += hex[(v >> 4) & 15];
  }
  return out;
}

// ---------------------------------------------------------------- account API

MarketState::SignInResult MarketState::signIn(const std::string& email, const std::string& password) {
  std::string wanted;
  for (char c : email) wanted += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const DemoAccount* match = nullptr;
  for (const DemoAccount* a : {&settings_.plain, &settings_.withCode}) {
    std::string known;
    for (char c : a->email) known += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (known == wanted) match = a;
  }
  if (!match || match->password != password) throw HttpError(400, "Wrong e-mail or password.");
  std::lock_guard lock(mutex_);
  Session session;
  session.token = randomToken(24);
  session.userId = match->userId;
  session.verified = !match->requiresCode;
  sessions_[session.token] = session;
  changed();
  return {session.token, match->requiresCode};
}

void MarketState::verifyCode(const std::string& token, std::int64_t code) {
  std::lock_guard lock(mutex_);
  const auto it = sessions_.find(token);
  if (it == sessions_.end()) throw HttpError(401, "This sign-in has expired; sign in again.");
  const DemoAccount* acc = account(it->second.userId);
  if (!acc || !acc->requiresCode) throw HttpError(400, "This account does not use a code.");
  if (std::stoll(acc->code) != code) throw HttpError(400, "Wrong code. Enter the six digits your app shows now.");
  it->second.verified = true;
  changed();
}

std::optional<std::int64_t> MarketState::userForToken(const std::string& token) const {
  if (token.empty()) return std::nullopt;
  std::lock_guard lock(mutex_);
  const auto it = sessions_.find(token);
  if (it == sessions_.end() || !it->second.verified) return std::nullopt;
  return it->second.userId;
}

std::optional<std::int64_t> MarketState::userForApiKey(const std::string& key) const {
  if (key.empty()) return std::nullopt;
  if (key == settings_.plain.apiKey) return settings_.plain.userId;
  if (key == settings_.withCode.apiKey) return settings_.withCode.userId;
  return std::nullopt;
}

// ---------------------------------------------------------------- web API

MarketState::ServersReply MarketState::servers(std::int64_t userId) {
  std::lock_guard lock(mutex_);
  settle(nowMs() / 1000);
  ServersReply reply;
  reply.allServers = world_->catalog.serversArray();
  reply.myServers = json_text::write(intArray(world_->catalog.ownedBy(userId)));
  return reply;
}

std::string MarketState::mcDataBody() const {
  json::object o;
  o["status"] = "ok";
  o["data"] = ServerCatalog::miningEstimates();
  return json_text::write(o);
}

std::string MarketState::pricesBody() const {
  // Prices drift a little over a ten-minute cycle, as a live market's do.
  const double t = static_cast<double>(nowMs()) / 1000.0;
  const double wave = std::sin(t * 2.0 * std::numbers::pi / 600.0);
  json::object prices;
  prices[kBitcoin] = round2(ServerCatalog::kBtcUsd * (1.0 + 0.004 * wave));
  prices[kOrmix] = std::round(ServerCatalog::kOrmixUsd * (1.0 + 0.02 * wave) * 1e6) / 1e6;
  json::object o;
  o["status"] = "ok";
  o["coin_prices_in_usd"] = std::move(prices);
  return json_text::write(o);
}

std::string MarketState::balancesBody(std::int64_t userId) {
  std::lock_guard lock(mutex_);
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

json::object MarketState::orderObject(const Order& order, std::int64_t nowSec) const {
  const ServerRecord* server = world_->catalog.find(order.serverId);
  json::object o;
  o["id"] = order.id;
  o["price"] = order.price;
  o["mrl"] = order.mrl;
  o["image"] = order.image;
  o["currency"] = order.currency;
  const std::int64_t ran = std::clamp<std::int64_t>(nowSec - order.ct, 0, order.mrl);
  o["spend"] = round8(order.price * static_cast<double>(ran) / 86400.0);
  o["ct"] = order.ct;
  o["specs"] = server ? world_->catalog.specs(*server) : json::object{};
  o["si"] = order.serverId;
  o["my_past_rating"] = order.myPastRating ? json::value(*order.myPastRating) : json::value(nullptr);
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
    bool digits = !port.empty() && port.size() <= 5;
    for (char c : port) digits = digits && c >= '0' && c <= '9';
    if (digits) p = std::stoll(port);
    if (!digits || p < 1 || p > 65535) return refuse("\"" + port + "\" is not a port number (1 to 65535).");
    const auto kind = ja::text(&entry.value());
    if (!kind || (*kind != "tcp" && *kind != "udp" && *kind != "http"))
      return refuse("Port " + port + " must be forwarded as tcp, udp or http.");
  }
  const json::value* env = ja::field(body, "env");
  if (!env || !env->is_object()) return refuse("Environment variables are missing (\"env\" must be an object).");
  for (const auto& entry : env->get_object())
    if (!entry.value().is_string()) return refuse("Environment variable " + std::string(entry.key()) + " must be a text.");
  if (const json::value* remember = ja::field(body, "remember_password"); remember && !remember->is_bool() && !remember->is_null())
    return refuse("\"remember_password\" must be true or false.");
  for (const char* key : {"dockerhub_auth", "jupyter_token", "ssh_password", "command"})
    if (const json::value* v = ja::field(body, key); v && !v->is_string())
      return refuse(std::string("\"") + key + "\" must be a text.");
  if (const json::value* auth = ja::field(body, "dockerhub_auth"); auth && auth->get_string().find(':') == json::string::npos)
    return refuse("Docker Hub credentials must be given as user:token.");

  std::lock_guard lock(mutex_);
  const std::int64_t nowSec = nowMs() / 1000;
  settle(nowSec);
  World& w = *world_;
  ServerRecord* s = w.catalog.find(*serverId);
  if (!s) return refuse("Server " + std::to_string(*serverId) + " does not exist.");
  const std::string sid = std::to_string(s->id);
  if (!s->allows(*currency)) return refuse("Server " + sid + " does not accept payment in " + *currency + ".");
  if (s->owner == userId) return refuse("Server " + sid + " is your own server.");
  if (s->mrlHours <= 0) return refuse("Server " + sid + " takes no new rentals at the moment.");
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
    const double minimum = btc ? s->spotBtc : s->spotOrmix;
    if (*offered < minimum) return refuse("Spot Price must be at least " + formatNumber(minimum));
    price = *offered;
  } else {
    price = btc ? s->onDemandBtc : s->onDemandOrmix;
    const json::value* required = ja::field(body, "required_price");
    if (required && !required->is_null()) {
      const auto limit = ja::number(required);
      if (!limit) return refuse("\"required_price\" must be a number.");
      if (price > *limit + 1e-9)
        return refuse("Server " + sid + " now costs " + formatNumber(price) + " " + *currency +
                      " a day, more than the " + formatNumber(*limit) + " you saw; reload the servers and try again.");
    }
  }
  auto& wallet = w.wallets[userId];
  double& balance = btc ? wallet.first : wallet.second;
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
  o.mrl = static_cast<std::int64_t>(s->mrlHours) * 3600;
  o.ct = nowSec;
  o.deployReadyAt = nowSec + settings_.deploySeconds;
  o.fee = round8(price * 0.1);
  o.creationFee = round8(price * 0.005);
  o.ports = ports->get_object();
  o.env = env->get_object();
  if (const json::value* command = ja::field(body, "command")) o.command = std::string(command->get_string());
  balance = round8(balance - o.creationFee);
  s->userOrderId = o.id;
  s->userOrderOnDemand = o.type == "on-demand";
  w.catalog.markChanged(*s);
  if (s->userOrderOnDemand) ++snapshotVersion_;
  w.orders.push_back(o);
  changed();
  return json::object{{"error", ""}, {"status", s->verified ? "completed" : "unverified"}, {"order_id", o.id}};
}

json::object MarketState::cancelOrder(std::int64_t userId, std::int64_t orderId) {
  std::lock_guard lock(mutex_);
  settle(nowMs() / 1000);
  auto& orders = world_->orders;
  for (std::size_t i = 0; i < orders.size(); ++i) {
    if (orders[i].id == orderId && orders[i].userId == userId) {
      endOrder(i);
      changed();
      return json::object{{"status", "ok"}};
    }
  }
  return json::object{{"status", "error"}, {"error", "Order " + std::to_string(orderId) + " not found."}};
}

json::object MarketState::resetContainer(std::int64_t userId, std::int64_t orderId) {
  std::lock_guard lock(mutex_);
  const std::int64_t nowSec = nowMs() / 1000;
  settle(nowSec);
  for (Order& o : world_->orders) {
    if (o.id != orderId || o.userId != userId) continue;
    if (!o.online)
      return json::object{{"status", "error"},
                          {"error", "The server of order " + std::to_string(orderId) + " is offline."}};
    o.monOverride = -1;
    o.deployReadyAt = nowSec + settings_.deploySeconds;
    changed();
    return json::object{{"status", "ok"}};
  }
  return json::object{{"status", "error"}, {"error", "Order " + std::to_string(orderId) + " not found."}};
}

// ---------------------------------------------------------------- v1 API

std::int64_t MarketState::snapshotVersion() const {
  std::lock_guard lock(mutex_);
  return snapshotVersion_;
}

ServerCatalog::Pieces MarketState::snapshot() {
  std::lock_guard lock(mutex_);
  settle(nowMs() / 1000);
  return world_->catalog.snapshotDocument();
}

namespace {

// Whether an overclocking list fits the server's GPUs: one object per GPU, every value within the
// model's range, no value for a parameter the model does not support.
bool overclockingFits(const ServerRecord& s, const json::array& oc) {
  if (static_cast<int>(oc.size()) != s.gpuCount) return false;
  const GpuModel& gpu = HardwareModels::gpus()[static_cast<std::size_t>(s.gpuModel)];
  for (const auto& item : oc) {
    const auto& o = item.get_object();
    if (!o.contains("pl")) return false;
    for (const auto& entry : o) {
      const std::int64_t v = *ja::integer(&entry.value());
      const Range* range = nullptr;
      if (entry.key() == "pl") range = &gpu.pl;
      else if (entry.key() == "core_lock") range = &gpu.coreLock;
      else if (entry.key() == "mem_lock") range = &gpu.memLock;
      else if (entry.key() == "mem_offset") range = &gpu.memOffset;
      else if (entry.key() == "core_offset") range = &gpu.coreOffset;
      if (!range || !range->supported || v < range->min || v > range->max) return false;
    }
  }
  return true;
}

// Checks the form of an overclocking list; throws HttpError 400.
void checkOverclockingForm(const json::value* oc, const std::string& where) {
  if (!oc || !oc->is_array()) throw HttpError(400, where + ": \"oc\" must be a list of overclocking objects");
  for (const auto& item : oc->get_array()) {
    if (!item.is_object()) throw HttpError(400, where + ": every \"oc\" entry must be an object");
    for (const auto& entry : item.get_object())
      if (!ja::integer(&entry.value()))
        throw HttpError(400, where + ": oc \"" + std::string(entry.key()) + "\" must be a whole number");
  }
}

}  // namespace

json::object MarketState::createFlashbidOrders(std::int64_t userId, const json::array& orders) {
  // The form of the whole batch first: a malformed batch changes nothing.
  struct Parsed {
    std::string serverText;
    std::optional<std::int64_t> serverId;
    double price;
    const json::array* oc;
    std::string rigId, rigPass;
    std::string image;
  };
  std::vector<Parsed> batch;
  for (std::size_t i = 0; i < orders.size(); ++i) {
    const std::string where = "order " + std::to_string(i + 1);
    if (!orders[i].is_object()) throw HttpError(400, where + " must be an object");
    const auto& o = orders[i].get_object();
    Parsed p;
    const json::value* server = ja::field(o, "renting_server");
    if (server && server->is_string()) p.serverText = std::string(server->get_string());
    else if (const auto id = ja::integer(server)) p.serverText = std::to_string(*id);
    else throw HttpError(400, where + ": \"renting_server\" must be a server id");
    p.serverId = ja::integer(server, true);
    const auto price = ja::number(ja::field(o, "price"));
    if (!price) throw HttpError(400, where + ": \"price\" must be a number");
    p.price = *price;
    const auto currency = ja::text(ja::field(o, "currency"));
    if (!currency) throw HttpError(400, where + ": \"currency\" must be a text");
    if (*currency != kOrmix) throw HttpError(400, where + ": spot-auction orders are paid in " + std::string(kOrmix));
    const auto image = ja::text(ja::field(o, "image"));
    if (!image || image->empty()) throw HttpError(400, where + ": \"image\" must be a text");
    p.image = *image;
    checkOverclockingForm(ja::field(o, "oc"), where);
    p.oc = &ja::field(o, "oc")->get_array();
    const json::value* env = ja::field(o, "env");
    if (!env || !env->is_object()) throw HttpError(400, where + ": \"env\" must be an object");
    const json::value* rigId = ja::field(env->get_object(), "rig_id");
    const json::value* rigPass = ja::field(env->get_object(), "rig_pass");
    if (rigId && rigId->is_string()) p.rigId = std::string(rigId->get_string());
    else if (const auto id = ja::integer(rigId)) p.rigId = std::to_string(*id);
    if (p.rigId.empty()) throw HttpError(400, where + ": env \"rig_id\" must be the HiveOS worker id");
    if (!rigPass || !rigPass->is_string() || rigPass->get_string().empty())
      throw HttpError(400, where + ": env \"rig_pass\" must be the worker's password");
    p.rigPass = std::string(rigPass->get_string());
    batch.push_back(std::move(p));
  }

  std::lock_guard lock(mutex_);
  const std::int64_t nowSec = nowMs() / 1000;
  settle(nowSec);
  World& w = *world_;
  json::array failedOc, failedRent, tooLow, created;
  bool any = false;
  for (const Parsed& p : batch) {
    ServerRecord* s = p.serverId ? w.catalog.find(*p.serverId) : nullptr;
    if (!s || !s->openForBidding() || s->userOrderId != 0 || s->flakyHost || s->owner == userId) {
      failedRent.emplace_back(p.serverText);
      continue;
    }
    if (!overclockingFits(*s, *p.oc)) {
      failedOc.emplace_back(p.serverText);
      continue;
    }
    // The user's earlier bids on this server are replaced by the new one.
    std::erase_if(s->bids, [&](const Bid& b) { return b.owner == userId; });
    Bid bid;
    bid.owner = userId;
    bid.id = w.nextBidId++;
    bid.price = p.price;
    bid.pl = static_cast<int>(*ja::integer(ja::field(p.oc->front().get_object(), "pl")));
    const bool outbid = std::any_of(s->bids.begin(), s->bids.end(), [&](const Bid& b) { return b.active && b.price >= p.price; });
    s->bidsChanged = true;
    any = true;
    if (p.price < s->minBid || outbid) {
      bid.tooLow = true;
      s->bids.push_back(bid);
      tooLow.emplace_back(p.serverText);
      w.catalog.markChanged(*s);
      continue;
    }
    for (Bid& b : s->bids) b.active = false;  // the highest bid takes the server
    bid.active = true;
    s->bids.insert(s->bids.begin(), bid);
    s->baseRental = 0;
    Order o;
    o.id = w.nextOrderId++;
    o.userId = userId;
    o.serverId = s->id;
    o.type = "spot";
    o.flashbid = true;
    o.currency = kOrmix;
    o.image = p.image;
    o.price = p.price;
    o.mrl = static_cast<std::int64_t>(s->mrlHours) * 3600;
    o.ct = nowSec;
    o.deployReadyAt = nowSec + settings_.deploySeconds;
    o.fee = round8(p.price * 0.1);
    o.creationFee = round8(p.price * 0.005);
    o.env = json::object{{"rig_id", p.rigId}, {"rig_pass", p.rigPass}};
    o.oc = *p.oc;
    s->userOrderId = o.id;
    s->userOrderOnDemand = false;
    w.catalog.markChanged(*s);
    for (Worker& wk : w.workers) {
      if (std::to_string(wk.id) == p.rigId) {
        wk.boundServer = s->id;
        wk.boundOrder = o.id;
      }
    }
    auto& wallet = w.wallets[userId];
    wallet.second = round8(wallet.second - o.creationFee);
    created.emplace_back(json::object{{"renting_server", p.serverText}, {"order_id", o.id}});
    w.orders.push_back(std::move(o));
  }
  if (any) {
    ++snapshotVersion_;
    changed();
  }
  json::object reply;
  reply["status"] = "ok";
  reply["code"] = 0;
  reply["failed_to_oc_servers"] = std::move(failedOc);
  reply["failed_to_rent_servers"] = std::move(failedRent);
  reply["too_low_bids_servers"] = std::move(tooLow);
  reply["created_orders"] = std::move(created);
  return reply;
}

json::object MarketState::editFlashbidOrders(std::int64_t userId, const json::array& edits) {
  struct Parsed {
    std::int64_t orderId;
    double price;
    const json::array* oc;
  };
  std::vector<Parsed> batch;
  for (std::size_t i = 0; i < edits.size(); ++i) {
    const std::string where = "edit " + std::to_string(i + 1);
    if (!edits[i].is_object()) throw HttpError(400, where + " must be an object");
    const auto& o = edits[i].get_object();
    const auto id = ja::integer(ja::field(o, "order_id"), true);
    if (!id) throw HttpError(400, where + ": \"order_id\" must be an order id");
    const auto price = ja::number(ja::field(o, "price"));
    if (!price) throw HttpError(400, where + ": \"price\" must be a number");
    checkOverclockingForm(ja::field(o, "oc"), where);
    batch.push_back({*id, *price, &ja::field(o, "oc")->get_array()});
  }
  std::lock_guard lock(mutex_);
  settle(nowMs() / 1000);
  World& w = *world_;
  json::array updated, failed;
  for (const Parsed& p : batch) {
    auto it = std::find_if(w.orders.begin(), w.orders.end(), [&](const Order& o) { return o.id == p.orderId && o.userId == userId; });
    ServerRecord* s = it == w.orders.end() ? nullptr : w.catalog.find(it->serverId);
    const bool editable = s && (it->flashbid || it->type == "spot") && p.price > 0 &&
                          (it->currency != kOrmix || p.price >= s->minBid) && overclockingFits(*s, *p.oc);
    if (!editable) {
      failed.emplace_back(p.orderId);
      continue;
    }
    it->price = p.price;
    it->fee = round8(p.price * 0.1);
    it->oc = *p.oc;
    for (Bid& b : s->bids) {
      if (b.owner == userId && b.active) {
        b.price = p.price;
        b.pl = static_cast<int>(*ja::integer(ja::field(p.oc->front().get_object(), "pl")));
        s->bidsChanged = true;
      }
    }
    w.catalog.markChanged(*s);
    updated.emplace_back(p.orderId);
  }
  if (!updated.empty()) {
    ++snapshotVersion_;
    changed();
  }
  json::object reply;
  reply["status"] = "ok";
  reply["success_to_update_ids"] = std::move(updated);
  reply["failed_to_update_ids"] = std::move(failed);
  return reply;
}

// ---------------------------------------------------------------- HiveOS

json::object MarketState::workerObject(const Worker& wk) const {
  bool online = false;
  if (wk.boundOrder != 0) {
    for (const Order& o : world_->orders)
      if (o.id == wk.boundOrder) online = o.online && nowMs() / 1000 >= o.deployReadyAt;
  }
  json::object o;
  o["id"] = wk.id;
  o["farm_id"] = wk.farmId;
  o["platform"] = wk.platform;
  o["name"] = wk.name;
  o["active"] = online;
  o["created_at"] = wk.createdAt;
  o["tag_ids"] = json::array{};
  o["password"] = wk.password;
  o["vpn"] = false;
  o["needs_upgrade"] = false;
  o["migrated"] = false;
  o["stats"] = json::object{{"online", online}};
  return o;
}

json::object MarketState::createWorkers(std::int64_t farmId, const json::array& data) {
  std::lock_guard lock(mutex_);
  World& w = *world_;
  json::array created;
  for (const auto& item : data) {
    Worker wk;
    wk.id = w.nextWorkerId++;
    wk.farmId = farmId;
    wk.platform = static_cast<int>(*ja::integer(ja::field(item.get_object(), "platform")));
    ++w.farmWorkerSeq;
    std::string number = std::to_string(w.farmWorkerSeq);
    if (number.size() < 3) number.insert(0, 3 - number.size(), '0');
    wk.name = "rig-" + number;
    wk.password = randomToken(4);
    wk.createdAt = nowMs() / 1000;
    w.workers.push_back(wk);
    created.emplace_back(workerObject(wk));
  }
  changed();
  return json::object{{"data", std::move(created)}};
}

json::object MarketState::listWorkers(std::int64_t farmId) {
  std::lock_guard lock(mutex_);
  settle(nowMs() / 1000);
  json::array list;
  for (const Worker& wk : world_->workers) {
    if (wk.farmId != farmId) continue;
    json::object o = workerObject(wk);
    o["rented_server"] = wk.boundServer ? json::value(wk.boundServer) : json::value(nullptr);
    o["order_id"] = wk.boundOrder ? json::value(wk.boundOrder) : json::value(nullptr);
    list.emplace_back(std::move(o));
  }
  return json::object{{"data", std::move(list)}};
}

std::optional<Worker> MarketState::worker(std::int64_t farmId, std::int64_t workerId) {
  std::lock_guard lock(mutex_);
  for (const Worker& wk : world_->workers)
    if (wk.farmId == farmId && wk.id == workerId) return wk;
  return std::nullopt;
}

// ---------------------------------------------------------------- MARLO

json::object MarketState::offerObject(const Offer& offer, std::int64_t nowMsValue) const {
  const double yearly = static_cast<double>(offer.amount) * offer.annualRate / 100.0;
  const bool renting = offer.rentUserId && offer.rentStartTime;
  json::object o;
  o["offer_number"] = offer.offerNumber;
  o["id"] = offer.id;
  o["type"] = offer.type;
  o["amount"] = offer.amount;
  o["status"] = offer.status;
  o["rent_time"] = offer.rentTime;
  o["annual_rate"] = offer.annualRate;
  o["total_earnings"] = round8(yearly * static_cast<double>(offer.rentTime) / kSecondsPerYear);
  o["creation_time"] = offer.creationTime;
  o["owner_user_id"] = offer.ownerUserId;
  o["rent_user_id"] = optionalInt(offer.rentUserId);
  const bool earning = renting && offer.status == "rented";
  o["minute_earnings"] = earning ? json::value(round8(yearly / 525600.0)) : json::value(nullptr);
  o["hour_earnings"] = earning ? json::value(round8(yearly / 8760.0)) : json::value(nullptr);
  o["day_earnings"] = earning ? json::value(round8(yearly / 365.0)) : json::value(nullptr);
  double current = 0;
  std::optional<std::int64_t> finish;
  if (renting) {
    finish = *offer.rentStartTime + offer.rentTime * 1000;
    std::int64_t until = std::min(nowMsValue, *finish);
    if (offer.cancellationTime) until = std::min(until, *offer.cancellationTime);
    current = yearly * static_cast<double>(std::max<std::int64_t>(0, until - *offer.rentStartTime)) / 1000.0 / kSecondsPerYear;
  }
  o["current_earnings"] = round8(current);
  o["rent_start_time"] = optionalInt(offer.rentStartTime);
  o["cancellation_fee"] = earning ? round8(yearly * static_cast<double>(offer.rentTime) / kSecondsPerYear * 0.1) : 0.0;
  o["processed_cancel"] = offer.processedCancel;
  o["expected_finish_time"] = optionalInt(finish);
  o["cancellation_time"] = optionalInt(offer.cancellationTime);
  return o;
}

json::object MarketState::marketOffers(std::int64_t limit, std::int64_t offset) {
  std::lock_guard lock(mutex_);
  const std::int64_t now = nowMs();
  settle(now / 1000);
  std::vector<const Offer*> open;
  for (const Offer& o : world_->offers)
    if (o.status == "on_marketplace") open.push_back(&o);
  std::sort(open.begin(), open.end(), [](const Offer* a, const Offer* b) { return a->offerNumber > b->offerNumber; });
  json::array items;
  for (std::int64_t i = offset; i < static_cast<std::int64_t>(open.size()) && i < offset + limit; ++i)
    items.emplace_back(offerObject(*open[static_cast<std::size_t>(i)], now));
  return json::object{{"count", static_cast<std::int64_t>(open.size())}, {"items", std::move(items)}};
}

json::object MarketState::userOffers(std::int64_t userId, std::int64_t limit, std::int64_t offset, bool history) {
  std::lock_guard lock(mutex_);
  const std::int64_t now = nowMs();
  settle(now / 1000);
  std::vector<const Offer*> mine;
  for (const Offer& o : world_->offers) {
    const bool involved = o.ownerUserId == userId || (o.rentUserId && *o.rentUserId == userId);
    if (involved && isHistoryStatus(o) == history) mine.push_back(&o);
  }
  std::sort(mine.begin(), mine.end(), [](const Offer* a, const Offer* b) { return a->creationTime > b->creationTime; });
  json::array items;
  for (std::int64_t i = offset; i < static_cast<std::int64_t>(mine.size()) && i < offset + limit; ++i)
    items.emplace_back(offerObject(*mine[static_cast<std::size_t>(i)], now));
  return json::object{{"count", static_cast<std::int64_t>(mine.size())}, {"items", std::move(items)}};
}

json::object MarketState::leaseOffer(std::int64_t userId, const std::string& offerId) {
  std::lock_guard lock(mutex_);
  const std::int64_t now = nowMs();
  settle(now / 1000);
  for (Offer& o : world_->offers) {
    if (o.id != offerId) continue;
    if (o.status != "on_marketplace") throw HttpError(409, "Offer " + offerId + " is not on the marketplace any more.");
    if (o.ownerUserId == userId) throw HttpError(409, "Offer " + offerId + " is your own offer.");
    o.status = "rented";
    o.rentUserId = userId;
    o.rentStartTime = now;
    changed();
    return offerObject(o, now);
  }
  throw HttpError(404, "Offer " + offerId + " does not exist.");
}

json::object MarketState::cancelOffer(std::int64_t userId, const std::string& offerId) {
  std::lock_guard lock(mutex_);
  const std::int64_t now = nowMs();
  settle(now / 1000);
  for (Offer& o : world_->offers) {
    if (o.id != offerId) continue;
    const bool renter = o.rentUserId && *o.rentUserId == userId;
    if (o.status == "on_marketplace" && o.ownerUserId == userId) {
      o.status = "cancelled_by_owner";
      o.cancellationTime = now;
      o.processedCancel = true;
    } else if (o.status == "rented" && renter) {
      o.status = "cancelled_by_renter";
      o.cancellationTime = now;
      o.processedCancel = false;
    } else if (o.status == "rented" && o.ownerUserId == userId) {
      throw HttpError(409, "Offer " + offerId + " is rented by another user; only the renter can stop it early.");
    } else if (o.ownerUserId == userId || renter) {
      throw HttpError(409, "Offer " + offerId + " cannot be stopped now (" + o.status + ").");
    } else {
      throw HttpError(404, "Offer " + offerId + " is not one of your offers.");
    }
    changed();
    return offerObject(o, now);
  }
  throw HttpError(404, "Offer " + offerId + " does not exist.");
}

// ---------------------------------------------------------------- persistence

namespace {

json::object bidToJson(const Bid& b) {
  return json::object{{"owner", b.owner}, {"id", b.id},       {"active", b.active},     {"to_cache", b.toCache},
                      {"cached", b.cached}, {"price", b.price}, {"currency", b.currency}, {"pl", b.pl},
                      {"bid_too_low", b.tooLow}};
}

template <typename T>
T need(const json::object& o, std::string_view key);

template <>
std::int64_t need<std::int64_t>(const json::object& o, std::string_view key) {
  const auto v = ja::integer(ja::field(o, key));
  if (!v) throw std::runtime_error("state file: \"" + std::string(key) + "\" must be a whole number");
  return *v;
}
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
template <>
bool need<bool>(const json::object& o, std::string_view key) {
  const json::value* v = ja::field(o, key);
  if (!v || !v->is_bool()) throw std::runtime_error("state file: \"" + std::string(key) + "\" must be true or false");
  return v->get_bool();
}

std::optional<std::int64_t> optionalIntFrom(const json::object& o, std::string_view key) {
  const json::value* v = ja::field(o, key);
  if (!v || v->is_null()) return std::nullopt;
  return need<std::int64_t>(o, key);
}

const json::array& needArray(const json::object& o, std::string_view key) {
  const json::value* v = ja::field(o, key);
  if (!v || !v->is_array()) throw std::runtime_error("state file: \"" + std::string(key) + "\" must be a list");
  return v->get_array();
}

}  // namespace

std::string MarketState::stateText() {
  std::lock_guard lock(mutex_);
  return stateTextLocked();
}

std::string MarketState::stateTextLocked() const {
  const World& w = *world_;
  json::object root;
  root["format"] = 1;
  root["seed"] = settings_.seed;
  root["servers"] = static_cast<std::uint64_t>(settings_.servers);
  root["clock_offset_ms"] = clockOffsetMs_.load();
  root["next"] = json::object{{"order", w.nextOrderId},
                              {"bid", w.nextBidId},
                              {"worker", w.nextWorkerId},
                              {"offer", w.nextOfferNumber},
                              {"farm_worker_seq", w.farmWorkerSeq}};
  json::object wallets;
  for (const auto& [user, wallet] : w.wallets)
    wallets[std::to_string(user)] = json::object{{kBitcoin, wallet.first}, {kOrmix, wallet.second}};
  root["wallets"] = std::move(wallets);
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

void MarketState::restore(const std::string& text) {
  const json::value parsed = json_text::parse(text);
  if (!parsed.is_object()) throw std::runtime_error("state file: not a JSON object");
  const json::object& root = parsed.get_object();
  if (need<std::int64_t>(root, "format") != 1) throw std::runtime_error("state file: unknown format");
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
  if (const json::value* wallets = ja::field(root, "wallets"); wallets && wallets->is_object()) {
    for (const auto& entry : wallets->get_object()) {
      if (!entry.value().is_object()) throw std::runtime_error("state file: a wallet must be an object");
      w->wallets[std::stoll(std::string(entry.key()))] = {need<double>(entry.value().get_object(), kBitcoin),
                                                          need<double>(entry.value().get_object(), kOrmix)};
    }
  }
  std::map<std::string, Session> sessions;
  for (const auto& item : needArray(root, "sessions")) {
    const auto& o = item.as_object();
    Session s{need<std::string>(o, "token"), need<std::int64_t>(o, "user_id"), need<bool>(o, "verified")};
    sessions[s.token] = s;
  }
  // Orders: first free every server the seed gave a user order, then take the saved ones.
  for (auto& s : w->catalog.servers()) {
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
    if (const json::value* v = ja::field(j, "ports"); v && v->is_object()) o.ports = v->get_object();
    if (const json::value* v = ja::field(j, "env"); v && v->is_object()) o.env = v->get_object();
    o.command = need<std::string>(j, "command");
    if (const json::value* v = ja::field(j, "oc")) o.oc = *v;
    ServerRecord* s = w->catalog.find(o.serverId);
    if (!s) throw std::runtime_error("state file: order " + std::to_string(o.id) + " names an unknown server");
    s->userOrderId = o.id;
    s->userOrderOnDemand = o.type == "on-demand";
    w->orders.push_back(std::move(o));
  }
  // Auction: every server whose bids changed during the run is saved whole.
  for (const auto& item : needArray(root, "changed_servers")) {
    const auto& j = item.as_object();
    ServerRecord* s = w->catalog.find(need<std::int64_t>(j, "id"));
    if (!s) continue;
    s->baseRental = static_cast<int>(need<std::int64_t>(j, "base_rental"));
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
    s->bidsChanged = true;
  }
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
    o.processedCancel = need<bool>(j, "processed_cancel");
    w->offers.push_back(std::move(o));
  }
  for (auto& s : w->catalog.servers()) w->catalog.markChanged(s);

  std::lock_guard lock(mutex_);
  world_ = std::move(w);
  sessions_ = std::move(sessions);
  clockOffsetMs_ = ja::integer(ja::field(root, "clock_offset_ms")).value_or(0);
  ++snapshotVersion_;
}

}  // namespace sim
