// The seeded marketplace: the demo accounts' servers, orders, bids and workers, and the MARLO
// offers, all drawn from --seed so every run with the same seed starts alike.
#include "hardware_models.h"
#include "market_state.h"
#include "market_world.h"
#include "prng.h"

#include <boost/json.hpp>
#include <algorithm>

namespace sim {

namespace json = boost::json;
using market_detail::round2;
using market_detail::round8;

namespace {

// Builds 36 characters from 32 draws. The dashes go before digits 8, 12, 16 and 20, giving groups
// of 8-4-4-4-12.
std::string uuidFrom(Prng& p) {
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 32; ++i) {
    if (i == 8 || i == 12 || i == 16 || i == 20) out += '-';
    out += hex[p.range(0, 15)];
  }
  return out;
}

}  // namespace

// Runs in stages that depend on each other: wallets and server owners, then per account its
// orders, workers and bids, then the offers. Timestamps count back from the current time, so they
// move with the clock even when the seed is the same.
void MarketState::seed(World& w) const {
  const std::int64_t nowSec = nowMs() / 1000;
  // This one generator feeds passwords, images, user ids and offers in turn, so adding, removing
  // or moving a draw changes the values drawn after it for the same seed.
  Prng p(Prng::mix(settings_.seed, 0x5eed5eedULL));
  auto& servers = w.catalog.servers();
  const DemoAccount* accounts[] = {&settings_.plain, &settings_.withCode};

  for (const DemoAccount* a : accounts) w.wallets[a->userId] = {a->btcBalance, a->ormixBalance};

  // Each account owns a few servers ("my_servers").
  const std::vector<std::size_t> owned[] = {{5, 17, 42}, {9, 33}};
  // The numbers are positions in the catalog, not server ids, and positions beyond a small catalog
  // are skipped. Owners must be set before pick runs, because it passes over the demo accounts'
  // servers.
  for (int a = 0; a < 2; ++a)
    for (std::size_t i : owned[a])
      if (i < servers.size()) servers[i].owner = accounts[a]->userId;

  auto isDemoOwner = [&](const ServerRecord& s) {
    return s.owner == settings_.plain.userId || s.owner == settings_.withCode.userId;
  };
  // Servers for seeded orders and bids: free, open for bidding, paid in ORMIX, not the user's own.
  std::vector<bool> taken(servers.size(), false);
  // Steps through the catalog by 7 from start, wrapping round: with 10 servers and start 3 it
  // tries 3, 0, 7, 4 and so on. It gives up with null after as many tries as there are servers, at
  // once if the catalog is empty.
  auto pick = [&](std::size_t start) -> ServerRecord* {
    for (std::size_t k = 0; k < servers.size(); ++k) {
      const std::size_t i = (start + k * 7) % servers.size();
      ServerRecord& s = servers[i];
      if (taken[i] || s.baseRental != 0 || !s.openForBidding() || !s.allows(kOrmix) || isDemoOwner(s)) continue;
      // The mark is shared by both accounts, and by orders and bids, so a server is handed out
      // once and no seeded order overwrites another's link.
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

  // agoSec is the order's age. A deployLeftSec of 0 means deployment is already over, and bitcoin
  // is a preference that gives way to ORMIX where the server does not take it.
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
  // The first list belongs to settings_.plain, the second to settings_.withCode. Extra orders go
  // through the first list again from its top, so its row order matters too.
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
    // Pads the number to three digits: a farmWorkerSeq of 6 gives rig-007, 99 gives rig-100.
    wk.name = "rig-" + std::string(w.farmWorkerSeq + 1 < 100 ? (w.farmWorkerSeq + 1 < 10 ? "00" : "0") : "") +
              std::to_string(w.farmWorkerSeq + 1);
    ++w.farmWorkerSeq;
    wk.password = p.token(8);
    wk.createdAt = createdAt;
    w.workers.push_back(wk);
    // Returns an index, since a reference into the vector could dangle after the next push_back.
    return w.workers.size() - 1;
  };

  for (int a = 0; a < 2; ++a) {
    const DemoAccount& acc = *accounts[a];
    std::size_t cursor = a == 0 ? 60 : 260;
    const std::size_t seeded = plans[a].size();
    // Just the first account's order count can be set. A value of 10 gives its eight plans and
    // then the first two again; a value below eight cuts the list short.
    const std::size_t count = a == 0 ? settings_.orders : seeded;
    std::size_t nextFree = 0;  // where the search for an extra order's server goes on
    for (std::size_t k = 0; k < count; ++k) {
      const OrderPlan& plan = plans[a][k % seeded];
      ServerRecord* s = nullptr;
      if (k < seeded) {
        s = pick(cursor);
        cursor += 13;
      } else {
        // Extra orders take the next free server in one pass, so thousands stay quick to seed.
        for (; nextFree < servers.size() && !s; ++nextFree) {
          // These are the same tests as in pick and must change together with them. Having found a
          // server, the loop still advances nextFree, so the next search starts behind it.
          ServerRecord& candidate = servers[nextFree];
          if (taken[nextFree] || candidate.baseRental != 0 || !candidate.openForBidding() || !candidate.allows(kOrmix) ||
              isDemoOwner(candidate))
            continue;
          taken[nextFree] = true;
          s = &candidate;
        }
      }
      // With no free server left the account simply gets fewer orders; its bids and offers are
      // still attempted.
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
      // Keeps the order younger than its mrl. With mrlHours at 24 the plan aged 26 hours is over
      // the 21-hour limit, so it becomes 8 hours old, a third of 24.
      if (ago > o.mrl - 3 * 3600) ago = o.mrl / 3;
      o.ct = nowSec - ago;
      // An order still deploying gets a moment in the future: the second plan was created 180
      // seconds ago and is ready 2400 seconds from now. The others count as ready 90 seconds after
      // creation.
      o.deployReadyAt = plan.deployLeftSec > 0 ? nowSec + plan.deployLeftSec : o.ct + 90;
      o.monOverride = plan.mon;
      o.paused = plan.paused;
      o.online = plan.online;
      o.myPastRating = plan.rating;
      // The same shares as in createFlashbidOrders, 10% and 0.5% of the price. Seeding takes
      // neither from the wallet, which keeps the configured balances.
      o.fee = round8(o.price * 0.1);
      o.creationFee = round8(o.price * 0.005);
      o.ports = json::object{{"22", "tcp"}, {"8888", "http"}};
      if (plan.flashbid) {
        o.ports = json::object{};
        // Leaves the bids as a won auction does in createFlashbidOrders: the others inactive, the
        // user's active one in front.
        for (Bid& b : s->bids) b.active = false;
        s->bids.insert(s->bids.begin(), userBid(*s, acc.userId, o.price, true, false));
        // Repeated plans get no worker, so a large order count does not fill the farm. The worker
        // and the order's env must name each other by the same id and password.
        if (a == 0 && k < seeded) {
          const std::size_t wi = newWorker(o.ct - 600);
          w.workers[wi].boundServer = s->id;
          w.workers[wi].boundOrder = o.id;
          o.env = json::object{{"rig_id", std::to_string(w.workers[wi].id)}, {"rig_pass", w.workers[wi].password}};
        }
        json::array oc;
        // One entry per GPU, the length overclockingFits asks for.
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
          // The user's bid goes to the front and the other user's to the back, so both are active
          // but the last one is not the user's. Just the first account gets this far, as the
          // second stops after two bids.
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
    // Weights and days pair up by position, so both lists must keep the same length. rentTime is
    // in seconds, while the offer's timestamps are in milliseconds.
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
    // With scale 1 the first account gets 3 open, 2 rented-out, 2 leased and 10 past offers; with
    // 0 the second gets 1, 1, 1 and 4.
    const int scale = a == 0 ? 1 : 0;
    for (int k = 0; k < 1 + 2 * scale; ++k) w.offers.push_back(makeOffer(me, p.range(600, 5 * 86400) * 1000));
    for (int k = 0; k < 1 + scale; ++k) {  // own offers rented by others
      Offer o = makeOffer(me, p.range(10, 20) * 86400 * 1000);
      o.status = "rented";
      o.rentUserId = p.range(100000, 999999);
      // The cap at a third of the term keeps the lease running: a one-day offer started at most 8
      // hours ago, even if 48 was drawn. The offer is at least 10 days old, so the start never
      // precedes its creation.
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
      // The lease began 3 days ago, so a drawn term of 1 or 3 days would be over before the
      // cancellation; 7 days is the least that is kept.
      o.rentTime = std::max<std::int64_t>(o.rentTime, 7 * 86400);
      o.cancellationTime = nowMsValue - 5000;
      w.offers.push_back(o);
    }
    for (int k = 0; k < 4 + 6 * scale; ++k) {  // history
      // Odd k are the account's own offers, even k those it leased. An age of 100 days or more
      // leaves room for a 90-day term begun up to 48 hours after creation.
      Offer o = makeOffer(k % 2 ? me : p.range(100000, 999999), p.range(100, 200) * 86400 * 1000);
      // Together with the parity of k this sets the ending: 1 and 7 are cancelled by the owner, 4
      // by the renter, the rest finish. The second account stops at 3 and so has no renter
      // cancellation.
      const int kind = k % 3;
      if (k % 2 == 0) o.rentUserId = me;
      else o.rentUserId = p.range(100000, 999999);
      o.rentStartTime = o.creationTime + p.range(1, 48) * 3600 * 1000;
      if (kind == 0) {
        o.status = "finished";
      } else if (kind == 1 && k % 2 == 0) {
        o.status = "cancelled_by_renter";
        o.processedCancel = true;
        // Seconds times 500 is half the term in milliseconds, so a 7-day lease ends after 3.5
        // days.
        o.cancellationTime = *o.rentStartTime + o.rentTime * 500;
      } else {
        o.status = "finished";
        if (k % 2 == 1 && kind == 1) {
          o.status = "cancelled_by_owner";
          // An offer its owner withdrew has no lease, so the renter and start set above are
          // cleared again.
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

}  // namespace sim
