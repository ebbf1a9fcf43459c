#pragma once
// The spot auction's snapshot read into the rows of the Flash bid grid. The snapshot names every
// server of the marketplace (50,000 servers are some 60 MB), so the quick reader takes the bytes
// apart in place with simdjson and writes the rows column by column, each distinct text once;
// the general reader (Boost.JSON into SnapshotServer values, then a row per server) is the
// plain form of the same rules, and gives the same rows and the same errors. A snapshot the
// quick reader cannot take exactly (a number past 64 bits, a server id sent twice) is read by
// the general reader. A long snapshot is cut between servers into pieces read on both cores at
// once (see reply_pieces.h).
//
// Rules shared by both readers:
// - Servers are taken in the document's order; each is skipped unless "online" is true,
//   "on_demand_rented" is false, "working_properly" is true and "max_rental_length" is above 0,
//   tested in that order. Each tested value must be of its type (a boolean, an integer); the
//   keys after the one that skips a server are not looked at.
// - A kept server must have every key with its type; one that does not fails the whole read.
// - Failures are std::runtime_error with texts such as "the snapshot is not valid JSON",
//   "the snapshot is not an object", `server "7" is not an object`,
//   `server "7": "cuda" is not a number`, `server "7": bid 2: "price" is missing` or
//   `server "7": GPU 1: "pl" is not a list of integers` (items count from 1).
//
// The row of a server, fields in order (fields()): "rig_id" (an integer when the id is plain
// decimal digits that read back to the same text, else the id's text), "bids" (text of the
// active bids), "cpu" (text), "cores", "threads" (integers), "ram" (real), "gpus" (text "x" +
// count + " " + the first GPU's model), "oc" (text of the GPUs), "cuda" (real), "mrl",
// "host" (integers), "cc" (text), "reliability", "min_bid", "energy_price" (reals) and
// "cur_bid" (real: the price of the first active bid, 0.0 without one).
//
// A kept server without GPUs has no row of its own but the error row, which has exactly two
// cells: "rig_id" = the text "error" and "gpus" = the text "No GPUs on server " + its id, so
// the grid shows which server it was. The other servers keep their rows.

#include "domain/entities/grid_row.h"
#include "domain/entities/grid_table.h"
#include "domain/entities/snapshot_server.h"
#include "infrastructure/feeds/parser_pool.h"

#include <QByteArray>
#include <QString>
#include <boost/json/fwd.hpp>
#include <memory>
#include <vector>

class SnapshotFeed {
 public:
  SnapshotFeed();
  ~SnapshotFeed();
  SnapshotFeed(const SnapshotFeed&) = delete;
  SnapshotFeed& operator=(const SnapshotFeed&) = delete;

  // The 16 fields of a Flash bid row, in order.
  static const std::vector<QString>& fields();

  // The quick reader: one row per kept server, in the document's order. Throws as the general
  // reader does. Safe to call from any thread; two reads at once each get their own parser.
  GridTable read(const QByteArray& bytes);

  // The general reader: the document's bytes as a JSON value, and its kept servers.
  static boost::json::value parse(const QByteArray& bytes);
  static std::vector<SnapshotServer> servers(const boost::json::value& document);
  static std::vector<SnapshotServer> servers(const QByteArray& bytes);

  // The row of one server (the error row for a server without GPUs).
  static GridRow row(const SnapshotServer& server);
  // The rows of the servers, as a table.
  static GridTable rows(const std::vector<SnapshotServer>& servers);

 private:
  struct Parser;
  std::unique_ptr<ParserPool<Parser>> parsers_;
};
