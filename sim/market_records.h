#pragma once
// The records that make up the demo marketplace's state. Plain values; MarketState owns them
// and guards them with its lock.

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

inline constexpr const char* kOrmix = "ORMIX-Blockchain";
inline constexpr const char* kBitcoin = "bitcoin";
inline constexpr const char* kFlashbidImage = "c9a4e2f6b7d488d8f0bab0ff";

struct Bid {
  std::int64_t owner = 0;
  std::int64_t id = 0;
  bool active = false;
  bool toCache = false;
  bool cached = false;
  double price = 0;  // for the whole server, per day
  std::string currency = kOrmix;
  int pl = 0;
  bool tooLow = false;
};

// One server: what its owner's machine reports (fixed for the run) and its rental and auction state.
struct ServerRecord {
  std::int64_t id = 0;
  std::int64_t owner = 0;
  int machineKind = 0;
  int gpuModel = 0;
  int gpuCount = 0;
  bool shortGpuName = false;   // reports the model without the vendor
  bool emptyGpuArray = false;  // the GPU list came back empty
  int cpuModel = 0;
  int mrlHours = 0;  // longest rental the owner allows; 0: none at the moment
  std::string mb, disk, cc;
  int ramGb = 0;
  int diskSpeed = 0;
  bool hasNet = true;
  double netDown = 0, netUp = 0;
  int pcieRev = 3, pcieWidth = 16;
  int backendVersion = 0;
  double cuda = 0;
  int xfs = 0;
  bool stockOc = false;
  int oc = -1;  // 0 false, 1 true, -1 not reported
  bool hasPl = true, hasStockPl = true;
  std::vector<int> pl, stockPl;
  bool hasRating = true;
  double ratingAvg = 0;
  int ratingCnt = 0;
  double reliability = 0;  // percent
  int allowedCoins = 2;    // bit 1: bitcoin, bit 2: ORMIX; -1: not reported
  double onDemandOrmix = 0, spotOrmix = 0, onDemandBtc = 0, spotBtc = 0;
  bool hasSpot = true;
  int baseRental = 0;  // 0 free, 1 rented on demand by another user, 2 rented on spot by another user
  bool rentedKeyMissing = false;
  bool verified = true;
  // Auction
  bool online = true;
  int workingProperly = 1;  // -1: not reported
  double minBid = 0;
  double energyPrice = 0;
  bool flakyHost = false;  // its host fails new spot-auction rentals (the hosts below 85 % reliability)
  std::vector<Bid> bids;
  bool bidsChanged = false;  // differs from what the seed made (kept in the state file)
  // A demo user's running order on this server (0: none)
  std::int64_t userOrderId = 0;
  bool userOrderOnDemand = false;
  // Serialised forms, empty when they must be rebuilt
  std::string serverJson, snapshotJson;

  bool allows(const std::string& currency) const {
    if (allowedCoins < 0) return false;
    if (currency == kBitcoin) return (allowedCoins & 1) != 0;
    if (currency == kOrmix) return (allowedCoins & 2) != 0;
    return false;
  }
  bool rented() const { return baseRental != 0 || userOrderId != 0; }
  bool onDemandRented() const { return baseRental == 1 || (userOrderId != 0 && userOrderOnDemand); }
  bool openForBidding() const {
    return online && !onDemandRented() && workingProperly == 1 && mrlHours > 0 && !emptyGpuArray;
  }
};

struct Order {
  std::int64_t id = 0;
  std::int64_t userId = 0;
  std::int64_t serverId = 0;
  std::string type = "on-demand";  // "on-demand" or "spot"
  std::string currency = kOrmix;
  std::string image;
  double price = 0;  // per day
  std::int64_t mrl = 0;  // seconds
  std::int64_t ct = 0;   // seconds since the epoch
  std::int64_t deployReadyAt = 0;  // seconds; the container is deploying until then
  int monOverride = -1;  // a fixed container state (1 failed, other values unknown); -1: follows the deployment
  bool flashbid = false;
  bool paused = false;
  bool online = true;
  std::optional<double> myPastRating;
  double fee = 0;
  double creationFee = 0;
  boost::json::object ports;
  boost::json::object env;
  std::string command;
  boost::json::value oc;  // the overclocking list of a spot-auction order
};

struct Worker {
  std::int64_t id = 0;
  std::int64_t farmId = 0;
  std::string name;
  std::string password;
  int platform = 1;
  std::int64_t createdAt = 0;   // seconds
  std::int64_t boundServer = 0;  // the server the worker runs on (0: none)
  std::int64_t boundOrder = 0;
};

struct Offer {
  std::int64_t offerNumber = 0;
  std::string id;
  std::string type;
  std::int64_t amount = 0;
  std::string status = "on_marketplace";  // on_marketplace, rented, finished, cancelled_by_renter, cancelled_by_owner
  std::int64_t rentTime = 0;     // seconds
  double annualRate = 0;         // percent
  std::int64_t creationTime = 0; // ms
  std::int64_t ownerUserId = 0;
  std::optional<std::int64_t> rentUserId;
  std::optional<std::int64_t> rentStartTime;    // ms
  std::optional<std::int64_t> cancellationTime; // ms
  bool processedCancel = false;
};

struct Session {
  std::string token;
  std::int64_t userId = 0;
  bool verified = false;  // false while the account's code is still awaited
};

}  // namespace sim
