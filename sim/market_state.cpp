// MarketState's clock, reset and bookkeeping: the time-driven transitions, the end of an order,
// the change notification. Each API's operations live in market_state_<api>.cpp.
#include "market_state.h"

#include "market_world.h"

#include <algorithm>
#include <chrono>

namespace sim {

namespace {

constexpr std::int64_t kOrderGraceSec = 3600;       // a finished order stays listed this long
constexpr std::int64_t kCancelProcessingMs = 60000;  // a renter's cancellation is processed after this

}  // namespace

// The world gets the configured seed, while the token generator starts from random_device and does
// not depend on that seed.
MarketState::MarketState(const DemoSettings& settings) : settings_(settings), secrets_(std::random_device{}()) {
  world_ = std::make_unique<World>(settings_.seed, settings_.servers);
  seed(*world_);
}

// Defined here because World is only declared in the header, and unique_ptr needs the complete
// type to delete it.
MarketState::~MarketState() = default;

std::int64_t MarketState::nowMs() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count() + clockOffsetMs_.load();
}

// Calls changed() even when settle() finds nothing due, because the clock offset is itself part of
// the saved state.
void MarketState::advanceClock(std::int64_t seconds) {
  clockOffsetMs_ += seconds * 1000;
  std::lock_guard lock(mutex_);
  settle(nowMs() / 1000);
  changed();
}

// The new world is built before the lock is taken, so requests wait only for the swap and the
// seeding. The clock offset stays as it is.
void MarketState::reset() {
  auto fresh = std::make_unique<World>(settings_.seed, settings_.servers);
  std::lock_guard lock(mutex_);
  world_ = std::move(fresh);
  seed(*world_);
  ++snapshotVersion_;
  changed();
}

// The listener runs with mutex_ held, so it must not call a public method that takes the lock
// again.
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
  // A copy, because the erase below would leave a reference pointing at another order.
  const Order order = w.orders[index];
  w.orders.erase(w.orders.begin() + static_cast<std::ptrdiff_t>(index));
  // The server is freed only if it still names this order; a later order on the same server keeps
  // its claim.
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
  // Runs backwards because endOrder() erases at i, and the orders still to be visited keep their
  // positions.
  for (std::size_t i = w.orders.size(); i-- > 0;) {
    // With ct 1000 and mrl 7200, the order is removed from second 11800 on: 1000 + 7200 + 3600.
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
  // One notification covers the offers and the orders together, since endOrder() sends none
  // itself.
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

// Gives two hex digits per byte, so 24 bytes make 48 characters. It advances secrets_, which is
// why callers hold the lock.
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

}  // namespace sim
