#pragma once
// The marketplace's servers reply read straight into the rows of the servers grid, in two
// steps: `read` takes the reply apart as soon as it arrives, `rows` adds what needs prices and
// mining estimates once those are in. A reply of 50,000 servers is tens of megabytes, so the
// bytes are read once, in place, and each distinct value becomes one shared text or number
// instead of one per row.

#include "domain/entities/grid_table.h"
#include "domain/entities/market_values.h"
#include "infrastructure/feeds/parser_pool.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <vector>

struct ServersReply;

class ServersFeed {
 public:
  ServersFeed();
  ~ServersFeed();
  ServersFeed(const ServersFeed&) = delete;
  ServersFeed& operator=(const ServersFeed&) = delete;

  // The 43 fields of a server row, in order.
  static const std::vector<QString>& fields();

  // Throws what fetching the servers fails with: bytes that are not JSON, a reply that is not
  // an object (std::runtime_error), a "status" other than "ok" (AppException "Rent request
  // failed."). Safe to call from any thread.
  std::shared_ptr<ServersReply> read(const QByteArray& bytes);

  // Throws std::runtime_error when the reply lacks its "all_servers" or "my_servers" list.
  static void requireLists(const ServersReply& reply);

  // One row per server, in the reply's order; `ormixUsd` converts prices to USD. Throws a
  // std::runtime_error when a record has fields of the wrong kind; any other failure in one
  // record has given an error row for it.
  static GridTable rows(ServersReply&& reply, double ormixUsd, const HashrateData& hashrates);

 private:
  struct Parser;
  std::unique_ptr<ParserPool<Parser>> parsers_;
};
