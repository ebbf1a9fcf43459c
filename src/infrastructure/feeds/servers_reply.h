#pragma once
// What the first step of the servers feed takes from a reply, for the second.

#include "domain/entities/grid_table.h"
#include "infrastructure/feeds/servers_feed.h"

#include <cstdint>
#include <exception>
#include <vector>

struct ServersReply {
  // What the second step needs of each row.
  struct RowInputs {
    double gpuCount = 0.0;
    double onDemand = 0.0;
    double spot = 0.0;
    std::uint32_t gpuName = 0;  // entry of the "gpu" column when specs["gpu"] is a text
    std::uint32_t cpuName = 0;  // likewise for "cpu"
    bool error = false;         // an error row
  };

  GridTable table{ServersFeed::fields()};
  std::vector<RowInputs> inputs;
  bool hasAll = false;
  bool hasMine = false;
  std::exception_ptr badRecord;  // the first record of the wrong shape
};
