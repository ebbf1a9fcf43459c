#pragma once
// The marketplace's servers: generated from a seed, with their reply forms (the servers feed and
// the spot-auction snapshot) cached per server and per block of servers. A body is handed out as
// its blocks, so a change to one server rebuilds one block, not the whole 50,000-server text.
// Not thread-safe: MarketState calls it under its lock.

#include "market_records.h"

#include <boost/json/object.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace sim {

class ServerCatalog {
 public:
  static constexpr double kOrmixUsd = 0.0412;
  static constexpr double kBtcUsd = 67250.0;

  ServerCatalog(std::uint64_t seed, std::size_t count);

  std::vector<ServerRecord>& servers() { return servers_; }
  const std::vector<ServerRecord>& servers() const { return servers_; }
  ServerRecord* find(std::int64_t id);
  const ServerRecord* find(std::int64_t id) const;

  // Call after changing a server: its reply forms are rebuilt on the next body request.
  void markChanged(ServerRecord& server);

  // The "specs" object of a server record (also copied into its orders).
  boost::json::object specs(const ServerRecord& server) const;
  // "4x NVIDIA GeForce RTX 3090": count and model as the machine reports them.
  std::string gpuDescription(const ServerRecord& server) const;
  std::string gpuName(const ServerRecord& server) const;

  using Pieces = std::vector<std::shared_ptr<const std::string>>;
  // The JSON text of the list of every server record ("[...]"), and of the snapshot document
  // ("{...}"), as pieces to be sent one after the other.
  Pieces serversArray();
  Pieces snapshotDocument();

  std::vector<std::int64_t> ownedBy(std::int64_t owner) const;

  // The "data" object of the mining-estimates reply.
  static boost::json::object miningEstimates();

 private:
  ServerRecord generate(std::uint64_t seed, std::size_t index, std::size_t owners) const;
  boost::json::object serverObject(const ServerRecord& server) const;
  boost::json::object snapshotObject(const ServerRecord& server) const;

  std::vector<ServerRecord> servers_;
  std::unordered_map<std::int64_t, std::size_t> index_;
  static constexpr std::size_t kBlock = 500;
  Pieces serverBlocks_, snapshotBlocks_;  // an empty pointer: the block must be rebuilt
};

}  // namespace sim
