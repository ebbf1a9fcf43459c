/*
 * Reads the renter's orders from the marketplace and turns each into a row of named cells for the
 * grid. fetchOrders posts the request, checks the reply and parses every entry; fetchOrderRows
 * awaits it, then gathers the saved worker credentials, the farm id and the current time once and
 * passes them to orderRow for each order. orderRow and the helpers for progress and rental length
 * are handed what they need, apart from the console address, which comes from the current
 * endpoints. Details the reply leaves out become null cells instead of errors.
 */
#include "infrastructure/repositories/orders_repository_impl.h"

#include "app/service_registry.h"
#include "domain/entities/app_exception.h"
#include "foundation/json_fields.h"
#include "foundation/text_forms.h"
#include "infrastructure/core/endpoints.h"
#include "infrastructure/core/http_client.h"
#include "infrastructure/repositories/hiveos_workers_repository.h"
#include "infrastructure/services/error_text.h"
#include "infrastructure/services/settings_service.h"

#include <QDateTime>
#include <algorithm>
#include <boost/json.hpp>
#include <limits>
#include <stdexcept>

namespace {

namespace json = boost::json;

// A server detail from "specs" as sent; a missing key is null.
GridValue specCell(const json::object& specs, std::string_view key) {
  const json::value* value = specs.if_contains(key);
  return value ? GridValue::fromJson(*value) : GridValue();
}

// The network details sit one level deeper, in an object under "net". If that is missing or is not
// an object, the cell is null, as for a missing key.
GridValue netCell(const json::object& specs, std::string_view key) {
  const json::value* net = specs.if_contains("net");
  if (!net || !net->is_object()) return GridValue();
  return specCell(net->get_object(), key);
}

// The first kept credential bound to the server, if any; a binding that is not a whole number
// never matches.
const WorkerCredentials* credentialOnServer(const QList<WorkerCredentials>& credentials, std::int64_t serverId) {
  // The result points into the caller's list, so it is valid only while that list lives unchanged.
  // If several credentials are bound to the same server, the first in the list wins.
  for (const WorkerCredentials& credential : credentials) {
    bool whole = false;
    const qlonglong bound = credential.rentedServer.toLongLong(&whole);
    // whole must be tested as well: toLongLong gives 0 for text it cannot read, so "12a" or an
    // empty binding would otherwise match a server with the id 0.
    if (whole && bound == serverId) return &credential;
  }
  return nullptr;
}

}  // namespace

HttpOrdersRepository::HttpOrdersRepository(std::shared_ptr<HttpClient> client) : client_(std::move(client)) {}

QCoro::Task<std::vector<Order>> HttpOrdersRepository::fetchOrders() {
  // The cause is kept here and thrown again after the handler, so that a failed request, a refusal
  // and a malformed entry all leave with the same prefix and type.
  std::exception_ptr error;
  try {
    const auto reply = co_await client_->post(Endpoints::current().marketWebBase + QStringLiteral("/webapi/marketplace/orders"));
    const json::value& body = reply.json();
    // The reply's own refusal is looked at first, so that it is reported rather than a missing
    // "orders" list.
    json_fields::requireOk(body, "Orders request failed.");
    const json::value* orders = json_fields::objectOf(body).if_contains("orders");
    if (!orders || !orders->is_array()) throw std::runtime_error("\"orders\" is not a list");
    std::vector<Order> out;
    out.reserve(orders->get_array().size());
    for (const json::value& entry : orders->get_array()) {
      if (!entry.is_object()) throw std::runtime_error("an order is not an object");
      out.push_back(Order::fromJson(entry.get_object()));
    }
    co_return out;
  } catch (...) {
    error = std::current_exception();
  }
  throw AppException(QStringLiteral("Failed to fetch orders: ") + errorText(error));
}

QCoro::Task<std::vector<GridRow>> HttpOrdersRepository::fetchOrderRows() {
  const std::vector<Order> orders = co_await fetchOrders();
  auto& registry = ServiceRegistry::instance();
  // Read after the orders have arrived, so the rows use the credentials and the farm id as they
  // are at that moment, not as they were when the request went out.
  const QList<WorkerCredentials> credentials = registry.get<WorkersRepository>().getSavedCredentials();
  const std::optional<QString> farmId = registry.get<SettingsService>().farmId;
  // One time for all rows, in whole seconds like ct and mrl, so every progress is measured at the
  // same instant.
  const std::int64_t now = QDateTime::currentMSecsSinceEpoch() / 1000;
  std::vector<GridRow> rows;
  rows.reserve(orders.size());
  for (const Order& order : orders) rows.push_back(orderRow(order, credentials, farmId, now));
  co_return rows;
}

// ct is the start and mrl the length, both in seconds. With ct 1000 and mrl 200, a nowSec of 1050
// gives 50 / 200 = 25, and 1200 or later gives 100. The early return also takes the case of a zero
// length at its very start, which would otherwise divide 0 by 0.
int HttpOrdersRepository::calculateOrderCompletion(std::int64_t ct, std::int64_t mrl, std::int64_t nowSec) {
  // In doubles: a reply's numbers may be anything, and whole seconds of real dates are exact.
  if (static_cast<double>(nowSec) >= static_cast<double>(ct) + static_cast<double>(mrl)) return 100;
  const double percent = static_cast<double>(nowSec - ct) / static_cast<double>(mrl) * 100.0;
  // A start still in the future gives a negative share, which becomes 0. The cast cuts the
  // fraction off: 199 of 200 seconds is 99.5 and shows as 99.
  return static_cast<int>(std::clamp(percent, 0.0, 100.0));
}

int HttpOrdersRepository::calculateOrderCompletion(std::int64_t ct, std::int64_t mrl) {
  return calculateOrderCompletion(ct, mrl, QDateTime::currentMSecsSinceEpoch() / 1000);
}

QString HttpOrdersRepository::rentalLengthText(std::int64_t mrl) {
  const QString hms = text_forms::durationHms(mrl);
  // Pads on the left up to the width of "HH:MM:SS": "5:00:00" becomes "05:00:00", while
  // "100:00:00" is longer already and stays.
  return hms.size() >= 8 ? hms : hms.rightJustified(8, QLatin1Char('0'));
}

// Builds the row from its arguments, with the time passed in so that the same input gives the same
// progress. The keys are what readers of the row look cells up by, so renaming one means changing
// those readers too.
GridRow HttpOrdersRepository::orderRow(const Order& order, const QList<WorkerCredentials>& credentials,
                                       const std::optional<QString>& farmId, std::int64_t nowSec) {
  QString rigName;
  QString workerLink;
  // Only spot orders are matched with a saved worker. For the others, and for a spot order whose
  // server has no credential bound to it, the name and the link stay empty.
  if (order.flashbid) {
    if (const WorkerCredentials* credential = credentialOnServer(credentials, order.si)) {
      rigName = credential->name;
      // Without a stored farm id no worker page can be named: the link opens the farm list,
      // where the person picks the farm.
      const QString farms = Endpoints::current().hiveConsoleBase + QStringLiteral("/farms/");
      workerLink = farmId && !farmId->isEmpty()
                       ? farms + *farmId + QStringLiteral("/workers/") + credential->id + QStringLiteral("/")
                       : farms;
    }
  }
  const json::object& specs = order.specs;
  GridRow row;
  // Equals the number of cells appended below; keep it in step when a column is added or removed.
  row.reserve(29);
  row.append(QStringLiteral("id"), GridValue(order.id));
  row.append(QStringLiteral("rig_name"), GridValue(rigName));
  row.append(QStringLiteral("worker_link"), GridValue(workerLink));
  row.append(QStringLiteral("paused"), GridValue(order.paused));
  row.append(QStringLiteral("online"), GridValue(order.online));
  row.append(QStringLiteral("status"), GridValue(order.status));
  row.append(QStringLiteral("progress"), GridValue(QString::number(calculateOrderCompletion(order.ct, order.mrl, nowSec)) + QLatin1Char('%')));
  row.append(QStringLiteral("price"), GridValue(order.price));
  row.append(QStringLiteral("mrl"), GridValue(rentalLengthText(order.mrl)));
  row.append(QStringLiteral("image"), GridValue(order.image));
  row.append(QStringLiteral("currency"), GridValue(order.currency));
  row.append(QStringLiteral("spend"), GridValue(order.spend));
  // ct comes from the reply and is multiplied by 1000 below, which could overflow. Limiting it to
  // a thousandth of the largest 64-bit value keeps the product in range: 9223372036854775 seconds
  // become 9223372036854775000 milliseconds, just under the limit.
  constexpr std::int64_t kLatestSeconds = std::numeric_limits<std::int64_t>::max() / 1000;
  const std::int64_t created = std::clamp(order.ct, -kLatestSeconds, kLatestSeconds);
  row.append(QStringLiteral("ct"), GridValue(text_forms::localDateTime(created * 1000)));
  row.append(QStringLiteral("specs_mb"), specCell(specs, "mb"));
  row.append(QStringLiteral("specs_cpu"), specCell(specs, "cpu"));
  row.append(QStringLiteral("specs_cpus"), specCell(specs, "cpus"));
  row.append(QStringLiteral("specs_ram"), specCell(specs, "ram"));
  row.append(QStringLiteral("specs_disk"), specCell(specs, "disk"));
  row.append(QStringLiteral("specs_disk_speed"), specCell(specs, "disk_speed"));
  row.append(QStringLiteral("specs_gpu"), specCell(specs, "gpu"));
  row.append(QStringLiteral("specs_gpuram"), specCell(specs, "gpuram"));
  row.append(QStringLiteral("specs_net_cc"), netCell(specs, "cc"));
  row.append(QStringLiteral("specs_net_down"), netCell(specs, "down"));
  row.append(QStringLiteral("specs_net_up"), netCell(specs, "up"));
  row.append(QStringLiteral("specs_pcie_rev"), specCell(specs, "pcie_rev"));
  row.append(QStringLiteral("specs_pcie_width"), specCell(specs, "pcie_width"));
  row.append(QStringLiteral("specs_backend_version"), specCell(specs, "backend_version"));
  row.append(QStringLiteral("si"), GridValue(order.si));
  // An order without a rating gets a null cell, which keeps it apart from a rating of 0.
  row.append(QStringLiteral("my_past_rating"), order.myPastRating ? GridValue(*order.myPastRating) : GridValue());
  return row;
}
