#pragma once
// One forwarded port of an order: the port as typed and how it is reached ("tcp" or "http").

#include <QString>
#include <vector>

struct PortEntry {
  QString port;
  QString type;
  bool operator==(const PortEntry& other) const { return port == other.port && type == other.type; }
};

using PortList = std::vector<PortEntry>;
