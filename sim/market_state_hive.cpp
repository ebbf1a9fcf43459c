// HiveOS: a farm's workers, created in batches and bound to the servers that run them.
#include "json_access.h"
#include "market_state.h"
#include "market_world.h"

#include <boost/json.hpp>

namespace sim {

namespace json = boost::json;
namespace ja = json_access;

// Reads the orders, so the caller must hold the lock. A worker counts as online only while its
// bound order exists, is online and has finished deploying.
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
    // Items must already be objects with a whole-number platform; this line takes both as given.
    wk.platform = static_cast<int>(*ja::integer(ja::field(item.get_object(), "platform")));
    ++w.farmWorkerSeq;
    std::string number = std::to_string(w.farmWorkerSeq);
    // Pads to three digits: 7 becomes rig-007, while 1234 stays rig-1234. The counter is shared by
    // all farms.
    if (number.size() < 3) number.insert(0, 3 - number.size(), '0');
    wk.name = "rig-" + number;
    wk.password = randomToken(4);
    wk.createdAt = nowMs() / 1000;
    w.workers.push_back(wk);
    created.emplace_back(workerObject(wk));
  }
  // Called once after the loop, so a batch produces a single state text for the listener.
  changed();
  return json::object{{"data", std::move(created)}};
}

json::object MarketState::listWorkers(std::int64_t farmId) {
  std::lock_guard lock(mutex_);
  // Settling first lets endOrder() clear the bindings of expired orders before they are listed.
  settle(nowMs() / 1000);
  json::array list;
  for (const Worker& wk : world_->workers) {
    if (wk.farmId != farmId) continue;
    json::object o = workerObject(wk);
    // Zero means "not bound" in the record and is sent as null.
    o["rented_server"] = wk.boundServer ? json::value(wk.boundServer) : json::value(nullptr);
    o["order_id"] = wk.boundOrder ? json::value(wk.boundOrder) : json::value(nullptr);
    list.emplace_back(std::move(o));
  }
  return json::object{{"data", std::move(list)}};
}

// Returns a copy, which stays usable after the lock is released and another request changes the
// list.
std::optional<Worker> MarketState::worker(std::int64_t farmId, std::int64_t workerId) {
  std::lock_guard lock(mutex_);
  for (const Worker& wk : world_->workers)
    if (wk.farmId == farmId && wk.id == workerId) return wk;
  return std::nullopt;
}

}  // namespace sim
