#pragma once
// The marketplace's rentable servers as rows of the servers grid, enriched with USD prices,
// per-GPU prices and mining estimates; also coin prices, wallet balances and the user id.

#include "domain/entities/grid_table.h"
#include "domain/entities/market_values.h"
#include "infrastructure/core/observer_list.h"
#include "infrastructure/feeds/servers_feed.h"

#include <boost/json/fwd.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class MarketGateway;
class PreferencesStore;

class RentRepository {
 public:
  RentRepository(std::shared_ptr<MarketGateway> gateway, PreferencesStore& store);

  // Each throws AppException("Failed to fetch …: " + cause).
  QCoro::Task<boost::json::value> fetchServers();
  QCoro::Task<HashrateData> fetchHashrates();
  QCoro::Task<Prices> fetchPrices();
  QCoro::Task<Balances> fetchBalances();

  // The cached prices; the first read fetches them and keeps them for the run.
  QCoro::Task<Prices> prices();

  // One row per server, in the reply's order; servers, then prices, then estimates, in sequence.
  QCoro::Task<GridTable> fetchRentServers();
  // The row of one server as the marketplace lists it now (its price read afresh, say), with
  // the coin prices read afresh too; nothing when it is not listed. Those who follow the reloads
  // are not told: this is no reload of the grid. Throws as fetchRentServers does.
  QCoro::Task<std::optional<GridRow>> fetchServer(QString rigId);

  // `observer` sees the rows of every reload that succeeds, whoever asked for it, before the
  // caller gets them; it must not keep the reference. Returns the id to stop watching with.
  using ServersObserver = std::function<void(const GridTable&)>;
  int watchServers(ServersObserver observer);
  void unwatchServers(int id);

  std::optional<QString> getUserId() const;

  static QString formatGpuName(const QString& name);
  static QString formatCpuName(const QString& name);

 private:
  std::shared_ptr<MarketGateway> gateway_;
  PreferencesStore& store_;
  // The rows of a servers reply at these prices, with the estimates of a request already under way.
  QCoro::Task<GridTable> rowsOf(std::shared_ptr<ServersReply> servers, Prices prices, QCoro::Task<HashrateData> estimates);
  QCoro::Task<std::shared_ptr<ServersReply>> readServers();

  std::optional<Prices> prices_;
  std::shared_ptr<ServersFeed> feed_ = std::make_shared<ServersFeed>();
  ObserverList<GridTable> observers_;
};
