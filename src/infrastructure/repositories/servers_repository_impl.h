#pragma once
// The marketplace's rentable servers as rows of the servers grid, enriched with USD prices,
// per-GPU prices and mining estimates; also coin prices, wallet balances and the user id.

#include "domain/entities/grid_row.h"
#include "domain/entities/market_values.h"

#include <boost/json/fwd.hpp>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class HttpClient;
class PreferencesStore;

class RentRepository {
 public:
  RentRepository(std::shared_ptr<HttpClient> client, PreferencesStore& store);

  // Each throws AppException("Failed to fetch …: " + cause).
  QCoro::Task<boost::json::value> fetchServers();
  QCoro::Task<HashrateData> fetchHashrates();
  QCoro::Task<Prices> fetchPrices();
  QCoro::Task<Balances> fetchBalances();

  // The cached prices; the first read fetches them and keeps them for the run.
  QCoro::Task<Prices> prices();

  // One row per server, in the reply's order; servers, then prices, then estimates, in sequence.
  QCoro::Task<std::vector<GridRow>> fetchRentServers();

  std::optional<QString> getUserId() const;

  static QString formatGpuName(const QString& name);
  static QString formatCpuName(const QString& name);

  // The rows of one servers reply (exposed for benchmarks and tests). Throws when a record has
  // fields of the wrong kind; any other failure in one record gives an error row for it.
  static std::vector<GridRow> buildRows(const boost::json::value& serversReply, const Prices& prices,
                                        const HashrateData& hashrates);

 private:
  std::shared_ptr<HttpClient> client_;
  PreferencesStore& store_;
  std::optional<Prices> prices_;
};
