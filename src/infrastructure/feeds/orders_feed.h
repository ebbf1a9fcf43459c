#pragma once
// The marketplace's orders reply read straight into the rows of the orders grid. Heavy renters
// and fleets keep thousands of orders: the reply is read in place by simdjson, and each
// distinct text becomes one shared value instead of one per row. A reply the quick reader
// cannot take exactly (a number past 64 bits, say) is read by the general JSON reader and
// `Order::fromJson`, which give the same rows and the same errors.

#include "domain/entities/grid_row.h"
#include "domain/entities/grid_table.h"
#include "domain/entities/order.h"
#include "domain/entities/worker_credentials.h"
#include "infrastructure/feeds/parser_pool.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <boost/json/fwd.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// What the rows need besides the reply.
struct OrderRowContext {
  // The kept worker credentials: the first bound to a spot order's server names its rig.
  QList<WorkerCredentials> credentials;
  std::optional<QString> farmId;  // the stored HiveOS farm id
  std::int64_t nowSec = 0;        // for the progress of each order
};

class OrdersFeed {
 public:
  OrdersFeed();
  ~OrdersFeed();
  OrdersFeed(const OrdersFeed&) = delete;
  OrdersFeed& operator=(const OrdersFeed&) = delete;

  // The 29 fields of an order row, in order.
  static const std::vector<QString>& fields();

  // One row per order, in the reply's order. Throws a std::runtime_error with the cause of the
  // failure: "the reply is not valid JSON", "the reply is not an object", "Orders request
  // failed." (a "status" other than "ok"), "\"orders\" is not a list", "an order is not an
  // object" or, for the first entry with a bad field, what Order::fromJson says of it. Safe to
  // call from any thread.
  GridTable read(const QByteArray& bytes, const OrderRowContext& context);

  // The same reading by the general JSON reader: the reply's bytes as a JSON value, and its
  // orders. Throw as `read` does.
  static boost::json::value parse(const QByteArray& bytes);
  static std::vector<Order> orders(const boost::json::value& body);

  // The row of one order.
  static GridRow row(const Order& order, const OrderRowContext& context);

  // Percent of the rental length gone by at `nowSec` (0 to 100).
  static int completion(std::int64_t ct, std::int64_t mrl, std::int64_t nowSec);
  // "H:MM:SS" with hours unbounded, left-padded with "0" to 8 characters.
  static QString rentalLengthText(std::int64_t mrl);

 private:
  GridTable readExactly(const QByteArray& bytes, const OrderRowContext& context);

  struct Parser;
  std::unique_ptr<ParserPool<Parser>> parsers_;
};
