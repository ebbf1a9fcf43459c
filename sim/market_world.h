#pragma once
// What the files of MarketState share: the part of the marketplace that reset() rebuilds, and
// the rounding of amounts. For market_state*.cpp only; everything here is guarded by the one lock.

#include "market_records.h"
#include "market_state.h"
#include "server_catalog.h"

#include <boost/json/value.hpp>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace sim {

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

namespace market_detail {

inline double round2(double v) { return std::round(v * 100.0) / 100.0; }
inline double round8(double v) { return std::round(v * 1e8) / 1e8; }

inline boost::json::value optionalInt(const std::optional<std::int64_t>& v) {
  return v ? boost::json::value(*v) : boost::json::value(nullptr);
}

}  // namespace market_detail
}  // namespace sim
