#pragma once
// The whole demo marketplace in memory: accounts and sessions, servers, orders, the spot auction,
// HiveOS workers and MARLO offers. Every public operation takes the one lock, so the routes may
// call it from any request thread. Changes are written to the state file when one is set.
//
// One class, one file per API: market_state.cpp (clock, reset, bookkeeping), _seed, _account,
// _web, _v1, _hive, _lending and _persistence; market_world.h holds what they share.

#include "demo_settings.h"
#include "market_records.h"
#include "server_catalog.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace sim {

class MarketState {
 public:
  explicit MarketState(const DemoSettings& settings);
  ~MarketState();

  // The marketplace's clock: real time plus what /__control/clock added.
  std::int64_t nowMs() const;
  void advanceClock(std::int64_t seconds);
  // Back to the seeded marketplace (sessions are kept, so signed-in clients stay signed in).
  void reset();

  // Account API (market_state_account.cpp)
  struct SignInResult {
    std::string token;
    bool mfaRequired = false;
  };
  SignInResult signIn(const std::string& email, const std::string& password);
  void verifyCode(const std::string& token, std::int64_t code);
  std::optional<std::int64_t> userForToken(const std::string& token) const;  // signed-in sessions only
  std::optional<std::int64_t> userForApiKey(const std::string& key) const;

  // Web API, bodies as JSON text (market_state_web.cpp)
  struct ServersReply {
    ServerCatalog::Pieces allServers;  // the shared "[...]" of every server, in pieces
    std::string myServers;                          // the user's own server ids, "[...]"
  };
  ServersReply servers(std::int64_t userId);
  std::string mcDataBody() const;
  std::string pricesBody() const;
  std::string balancesBody(std::int64_t userId);
  std::string ordersBody(std::int64_t userId);
  boost::json::object createOrder(std::int64_t userId, const boost::json::object& body);
  boost::json::object cancelOrder(std::int64_t userId, std::int64_t orderId);
  boost::json::object resetContainer(std::int64_t userId, std::int64_t orderId);

  // v1 API: the spot auction (market_state_v1.cpp)
  std::int64_t snapshotVersion() const;
  ServerCatalog::Pieces snapshot();
  boost::json::object createFlashbidOrders(std::int64_t userId, const boost::json::array& orders);
  boost::json::object editFlashbidOrders(std::int64_t userId, const boost::json::array& edits);

  // HiveOS (market_state_hive.cpp)
  boost::json::object createWorkers(std::int64_t farmId, const boost::json::array& data);
  boost::json::object listWorkers(std::int64_t farmId);
  std::optional<Worker> worker(std::int64_t farmId, std::int64_t workerId);

  // MARLO coin lending (market_state_lending.cpp)
  boost::json::object marketOffers(std::int64_t limit, std::int64_t offset);
  boost::json::object userOffers(std::int64_t userId, std::int64_t limit, std::int64_t offset, bool history);
  boost::json::object leaseOffer(std::int64_t userId, const std::string& offerId);
  boost::json::object cancelOffer(std::int64_t userId, const std::string& offerId);

  // Persistence (market_state_persistence.cpp): the state as JSON text, and restoring from it (throws std::runtime_error).
  std::string stateText();
  void restore(const std::string& text);
  // Called with the new state text after every change (the state file writer).
  void onChange(std::function<void(std::uint64_t version, const std::string& text)> listener);

  const DemoSettings& settings() const { return settings_; }
  const DemoAccount* account(std::int64_t userId) const;
  std::size_t serverCount() const;
  // A server's id by position (for tests and the start banner); 0 when out of range.
  std::int64_t serverIdAt(std::size_t index) const;

 private:
  struct World;  // everything that reset() rebuilds (market_world.h)
  void seed(World& world) const;  // market_state_seed.cpp
  void settle(std::int64_t nowSec);  // time-driven transitions; under the lock
  void changed();                     // bump the version and notify; under the lock
  std::string stateTextLocked() const;
  boost::json::object orderObject(const Order& order, std::int64_t nowSec) const;
  boost::json::object offerObject(const Offer& offer, std::int64_t nowMs) const;
  boost::json::object workerObject(const Worker& worker) const;
  void endOrder(std::size_t index);
  DemoAccount* mutableAccount(std::int64_t userId);
  std::string randomToken(std::size_t bytes);

  DemoSettings settings_;
  mutable std::mutex mutex_;
  std::unique_ptr<World> world_;
  std::map<std::string, Session> sessions_;
  std::atomic<std::int64_t> clockOffsetMs_{0};
  std::uint64_t version_ = 0;
  std::int64_t snapshotVersion_ = 1;
  std::mt19937_64 secrets_;
  std::function<void(std::uint64_t, const std::string&)> listener_;
};

}  // namespace sim
