/*
 * Fetches servers, estimates, prices and balances through the gateway and joins the first three
 * into the rows of the servers grid. A reload starts the estimates, reads the servers reply, takes
 * the prices and then builds the rows; parsing and building run on worker threads.
 * fetchRentServers uses the cached prices and tells the observers, while fetchServer reads the
 * prices anew, refreshes that cache and tells nobody. The store is held by reference and must
 * outlive the repository.
 */
#include "infrastructure/repositories/rent_repository.h"

#include "domain/fields/server_fields.h"
#include "domain/entities/app_exception.h"
#include "infrastructure/core/off_thread.h"
#include "infrastructure/market/market_gateway.h"
#include "infrastructure/market/market_web_calls.h"
#include "infrastructure/core/work_in_flight.h"
#include "infrastructure/services/error_text.h"
#include "infrastructure/storage/preferences_store.h"

#include <QLoggingCategory>
#include <boost/json.hpp>
#include <cmath>

Q_LOGGING_CATEGORY(lcRent, "brimvale.rent")

namespace json = boost::json;

RentRepository::RentRepository(std::shared_ptr<MarketGateway> gateway, PreferencesStore& store)
    : gateway_(std::move(gateway)), store_(store) {}

QCoro::Task<json::value> RentRepository::fetchServers() {
  auto call = market_web_calls::servers();
  json::value servers = co_await gateway_->run(std::move(call));
  co_return servers;
}

QCoro::Task<HashrateData> RentRepository::fetchHashrates() {
  auto call = market_web_calls::hashrates();
  HashrateData hashrates = co_await gateway_->run(std::move(call));
  co_return hashrates;
}

QCoro::Task<Prices> RentRepository::fetchPrices() {
  auto call = market_web_calls::coinPrices();
  const Prices prices = co_await gateway_->run(std::move(call));
  co_return prices;
}

QCoro::Task<Prices> RentRepository::prices() {
  // Prices once fetched are returned without another request until fetchServer replaces them. A
  // failed fetch throws before anything is stored, so the next call tries again.
  if (prices_) co_return *prices_;
  const Prices fetched = co_await fetchPrices();
  prices_ = fetched;  // a later reply of two overlapping first reads stays
  co_return fetched;
}

QCoro::Task<Balances> RentRepository::fetchBalances() {
  auto call = market_web_calls::balances();
  const market_web_calls::BalancesReply reply = co_await gateway_->run(std::move(call));
  // Started and not waited for.
  [](PreferencesStore& store, QString text) -> QCoro::Task<void> {
    // store and text are parameters, not captures: a coroutine keeps its parameters in its own
    // frame, while captures would be gone with the temporary lambda at the first suspension. An
    // exception has to be handled here, since nobody awaits this task.
    try {
      co_await store.setString(QStringLiteral("user_id"), text);
    } catch (const std::exception& e) {
      qCWarning(lcRent) << "storing the user id failed:" << e.what();
    }
  }(store_, reply.userId);
  co_return reply.balances;
}

// Returns what the store holds now; as fetchBalances does not wait for its write, a new id may
// show up here a little after the balances.
std::optional<QString> RentRepository::getUserId() const { return store_.getString(QStringLiteral("user_id")); }

QCoro::Task<std::shared_ptr<ServersReply>> RentRepository::readServers() {
  const work_in_flight::Token inFlight;
  // The servers reply of a large marketplace is tens of megabytes: it is read on a worker
  // thread so the window keeps answering.
  std::shared_ptr<ServersReply> servers;
  std::exception_ptr error;
  try {
    std::shared_ptr<MarketGateway> gateway = gateway_;
    // Only the request is taken from the call. It goes out through send, which hands back the raw
    // bytes, so that the costly parsing can be left to the worker thread.
    RemoteCall request = market_web_calls::serversBytes().request;
    const auto reply = co_await gateway->send(std::move(request));
    // The job owns a share of the feed and its own handle on the bytes, so it does not touch this
    // repository from the worker thread.
    auto read = [feed = feed_, bytes = reply.rawBody] { return feed->read(bytes); };
    servers = co_await off_thread::run<std::shared_ptr<ServersReply>>(std::move(read));
  } catch (...) {
    error = std::current_exception();
  }
  if (error) throw AppException(QStringLiteral("Failed to fetch servers: ") + errorText(error), error);
  // Checked after the reply is read, outside the fetch's own failure text.
  ServersFeed::requireLists(*servers);
  co_return servers;
}

QCoro::Task<GridTable> RentRepository::rowsOf(std::shared_ptr<ServersReply> servers, Prices prices,
                                              QCoro::Task<HashrateData> estimates) {
  const HashrateData hashrates = co_await std::move(estimates);
  // Moves the content out of the shared reply, so a servers reply can be turned into rows only
  // once and must not be read afterwards.
  auto build = [servers, ormixUsd = prices.ormixUsd, hashrates] { return ServersFeed::rows(std::move(*servers), ormixUsd, hashrates); };
  GridTable rows = co_await off_thread::run<GridTable>(std::move(build));
  co_return rows;
}

QCoro::Task<GridTable> RentRepository::fetchRentServers() {
  const work_in_flight::Token inFlight;
  // The estimates are small and independent of the servers: asked for at once, they arrive while
  // the servers reply is still on its way. (A task left behind by a failed read ends by itself.)
  QCoro::Task<HashrateData> estimates = fetchHashrates();
  // The estimates are awaited last, in rowsOf, so a failure of theirs comes out only after the
  // servers and the prices have been read, and it fails the whole reload.
  std::shared_ptr<ServersReply> servers = co_await readServers();
  const Prices current = co_await prices();
  GridTable rows = co_await rowsOf(std::move(servers), current, std::move(estimates));
  // The observers get a reference to this local table, before it is returned to the caller.
  observers_.tell(rows);
  co_return rows;
}

QCoro::Task<std::optional<GridRow>> RentRepository::fetchServer(QString rigId) {
  const work_in_flight::Token inFlight;
  QCoro::Task<HashrateData> estimates = fetchHashrates();
  std::shared_ptr<ServersReply> servers = co_await readServers();
  const Prices current = co_await fetchPrices();
  // Kept for prices() as well, so the next reload of the grid uses the same fresh prices.
  prices_ = current;
  const GridTable rows = co_await rowsOf(std::move(servers), current, std::move(estimates));
  const int field = rows.fieldIndex(server_fields::kRigId);
  // A table without the rig id column is treated like a server that is not listed.
  if (field < 0) co_return std::nullopt;
  // Compares the cells as text, since rigId is text, and returns the first row that matches.
  for (std::size_t r = 0; r < rows.rowCount(); ++r)
    if (rows.value(r, static_cast<std::size_t>(field)).textForm() == rigId) co_return rows.row(r);
  co_return std::nullopt;
}

int RentRepository::watchServers(ServersObserver observer) { return observers_.add(std::move(observer)); }

void RentRepository::unwatchServers(int id) { observers_.remove(id); }
