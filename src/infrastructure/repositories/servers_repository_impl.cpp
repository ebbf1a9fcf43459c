/*
 * Sends requests to the marketplace's web API and turns the replies into typed values. The
 * single-request fetches share one shape: request, check that the reply reports success, pick out
 * fields, and wrap any failure in an AppException that keeps the cause. fetchRentServers builds on
 * them: it reads the servers reply and builds the rows through off_thread, fetches prices and
 * estimates between those two steps, then tells the observers. Coin prices are kept in prices_
 * after the first success, and the user id goes to the preferences store as a side effect of
 * reading balances.
 */
#include "infrastructure/repositories/servers_repository_impl.h"

#include "domain/entities/app_exception.h"
#include "infrastructure/core/endpoints.h"
#include "infrastructure/core/http_client.h"
#include "infrastructure/core/off_thread.h"
#include "infrastructure/core/work_in_flight.h"
#include "infrastructure/services/error_text.h"
#include "foundation/json_fields.h"
#include "foundation/json_text.h"
#include "infrastructure/services/preferences_store.h"

#include <QLoggingCategory>
#include <boost/json.hpp>
#include <cmath>

Q_LOGGING_CATEGORY(lcRent, "brimvale.rent")

namespace {

namespace json = boost::json;

using json_fields::at;
using json_fields::numberOf;
using json_fields::objectOf;
using json_fields::requireOk;
using json_fields::textOf;

}  // namespace

RentRepository::RentRepository(std::shared_ptr<HttpClient> client, PreferencesStore& store)
    : client_(std::move(client)), store_(store) {}

// Success leaves through co_return inside the try, so the throw at the end is reached only with
// `error` set. The fetches below follow the same pattern.
QCoro::Task<json::value> RentRepository::fetchServers() {
  std::exception_ptr error;
  try {
    auto reply = co_await client_->post(Endpoints::current().marketWebBase + QStringLiteral("/webapi/marketplace/servers"));
    requireOk(reply.json(), "Rent request failed.");
    // Moved, not copied: the parsed reply keeps its own arena.
    co_return std::move(std::get<json::value>(reply.data));
  } catch (...) {
    error = std::current_exception();
  }
  throw AppException(QStringLiteral("Failed to fetch servers: ") + errorText(error), error);
}

QCoro::Task<HashrateData> RentRepository::fetchHashrates() {
  std::exception_ptr error;
  try {
    const auto reply = co_await client_->get(Endpoints::current().marketWebBase + QStringLiteral("/webapi/mc_data"));
    const json::value& body = reply.json();
    requireOk(body, "Hashrates request failed.");
    const json::value* data = at(&body, "data");
    HashrateData out;
    // Shared by the GPU and CPU lists, which differ only in how `add` forms the key. An incomplete
    // entry throws, so one estimate without revenueUSD24 fails the whole fetch instead of leaving
    // a gap.
    auto read = [](const json::value* estimates, auto&& add) {
      if (!estimates || !estimates->is_object()) throw std::runtime_error("estimates are missing");
      for (const auto& entry : estimates->get_object()) {
        const json::value& estimate = entry.value();
        const QString name = textOf(at(at(&estimate, "device"), "name"), "device name");
        const json::value* revenue = at(&estimate, "revenue24");
        const QString ticker = textOf(at(revenue, "ticker"), "ticker");
        const json::value* usd = at(revenue, "revenueUSD24");
        if (!usd) throw std::runtime_error("revenueUSD24 is missing");
        add(name, DeviceHashrate{ticker, numberOf(*usd, "revenueUSD24")});
      }
    };
    // Later estimates with the same key win.
    read(at(data, "gpuEstimates"), [&](const QString& name, DeviceHashrate h) { out.gpuHashrates.insert(formatGpuName(name), h); });
    // CPU names are keyed in lower case, GPU names by formatGpuName; a lookup has to form its key
    // the same way to match.
    read(at(data, "cpuEstimates"), [&](const QString& name, DeviceHashrate h) { out.cpuHashrates.insert(name.toLower(), h); });
    co_return out;
  } catch (...) {
    error = std::current_exception();
  }
  throw AppException(QStringLiteral("Failed to fetch hashrates: ") + errorText(error), error);
}

QCoro::Task<Prices> RentRepository::fetchPrices() {
  std::exception_ptr error;
  try {
    const auto reply = co_await client_->post(Endpoints::current().marketWebBase + QStringLiteral("/webapi/coins/usd/prices"));
    const json::value& body = reply.json();
    requireOk(body, "Prices request failed.");
    const json::value* prices = at(&body, "coin_prices_in_usd");
    const json::value* btc = at(prices, "bitcoin");
    const json::value* ormix = at(prices, "ORMIX-Blockchain");
    // Both prices are required: a reply with only one of them counts as a failure, so no
    // half-filled Prices gets cached.
    if (!btc || !ormix) throw std::runtime_error("a coin price is missing");
    co_return Prices{numberOf(*btc, "bitcoin price"), numberOf(*ormix, "ORMIX price")};
  } catch (...) {
    error = std::current_exception();
  }
  throw AppException(QStringLiteral("Failed to fetch prices: ") + errorText(error), error);
}

// A failed fetch throws before prices_ is set, so the next call asks again. Once set, the value is
// not refreshed here; fetchPrices goes past the cache and leaves it unchanged.
QCoro::Task<Prices> RentRepository::prices() {
  if (prices_) co_return *prices_;
  const Prices fetched = co_await fetchPrices();
  prices_ = fetched;  // a later reply of two overlapping first reads stays
  co_return fetched;
}

QCoro::Task<Balances> RentRepository::fetchBalances() {
  std::exception_ptr error;
  try {
    const auto reply = co_await client_->post(Endpoints::current().marketWebBase + QStringLiteral("/webapi/balances"));
    const json::value& body = reply.json();
    requireOk(body, "Balances request failed.");
    const json::value* wallets = at(&body, "wallets");
    if (!wallets || !wallets->is_array()) throw std::runtime_error("wallets are missing");
    // The first wallet with the coin's name decides. A missing wallet is an error, not a balance
    // of zero.
    auto balanceOf = [&](std::string_view coin) {
      for (const auto& wallet : wallets->get_array()) {
        const json::value* name = at(&wallet, "name");
        if (name && name->is_string() && name->get_string() == coin) {
          const json::value* balance = at(&wallet, "balance");
          if (!balance) throw std::runtime_error("a wallet has no balance");
          return numberOf(*balance, "balance");
        }
      }
      throw std::runtime_error("no " + std::string(coin) + " wallet");
    };
    // Both balances are read before the user id is stored, so a reply without usable wallets
    // leaves the stored id alone.
    const Balances balances{balanceOf("bitcoin"), balanceOf("ORMIX-Blockchain")};
    const json::value* userId = objectOf(body).if_contains("user_id");
    const QString userText = userId ? json_text::displayText(*userId) : QStringLiteral("null");
    // Started and not waited for.
    [](PreferencesStore& store, QString text) -> QCoro::Task<void> {
      // The text is a by-value parameter, so it lives in the coroutine's own frame after
      // fetchBalances has returned; a capture would die with the temporary lambda. The store is
      // held by reference and must outlive the write. Nothing awaits this task, so a failure is
      // logged here and the balances are still returned.
      try {
        co_await store.setString(QStringLiteral("user_id"), text);
      } catch (const std::exception& e) {
        qCWarning(lcRent) << "storing the user id failed:" << e.what();
      }
    }(store_, userText);
    co_return balances;
  } catch (...) {
    error = std::current_exception();
  }
  throw AppException(QStringLiteral("Failed to fetch balances: ") + errorText(error), error);
}

// Reads the key that fetchBalances writes.
std::optional<QString> RentRepository::getUserId() const { return store_.getString(QStringLiteral("user_id")); }

QCoro::Task<GridTable> RentRepository::fetchRentServers() {
  // Lives in the coroutine frame, so it is held across every suspension below until the rows are
  // returned or an exception leaves.
  const work_in_flight::Token inFlight;
  // The servers reply of a large marketplace is tens of megabytes: it is read on a worker
  // thread so the window keeps answering.
  std::shared_ptr<ServersReply> servers;
  {
    std::exception_ptr error;
    try {
      HttpRequest request{"POST", Endpoints::current().marketWebBase + QStringLiteral("/webapi/marketplace/servers")};
      // Keeps the body as raw bytes, leaving the parsing to feed->read in the worker instead of
      // the HTTP client.
      request.decodeJson = false;
      const auto reply = co_await client_->send(std::move(request));
      auto read = [feed = feed_, bytes = reply.rawBody] { return feed->read(bytes); };
      servers = co_await off_thread::run<std::shared_ptr<ServersReply>>(std::move(read));
    } catch (...) {
      error = std::current_exception();
    }
    if (error) throw AppException(QStringLiteral("Failed to fetch servers: ") + errorText(error), error);
  }
  // Checked before the next two requests, so a reply that fails here costs no further traffic. It
  // stands outside the try, so its exception reaches the caller without the "Failed to fetch
  // servers" prefix.
  ServersFeed::requireLists(*servers);
  // Usually answered from the cache, while the estimates are fetched anew on each call.
  const Prices current = co_await prices();
  const HashrateData hashrates = co_await fetchHashrates();
  // Captures copies and not `this`, so the worker touches no member of the repository. The reply's
  // contents are moved out when this runs: it may run only once, and `servers` must not be read
  // afterwards.
  auto build = [servers, ormixUsd = current.ormixUsd, hashrates] {
    return ServersFeed::rows(std::move(*servers), ormixUsd, hashrates);
  };
  GridTable rows = co_await off_thread::run<GridTable>(std::move(build));
  // Observers are told before the caller gets its rows, and only after every step has succeeded.
  observers_.tell(rows);
  co_return rows;
}

// Keep the returned id: unwatchServers needs it to remove the observer.
int RentRepository::watchServers(ServersObserver observer) { return observers_.add(std::move(observer)); }

void RentRepository::unwatchServers(int id) { observers_.remove(id); }
