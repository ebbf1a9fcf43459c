#pragma once
// The spot auction ("Flash bid") through the marketplace v1 API, which takes the marketplace API
// key in an "auth" header: the auction's snapshot of the servers open for bidding, and changing
// the price and overclocking of existing orders.

#include "domain/entities/grid_table.h"
#include "domain/entities/order.h"
#include "infrastructure/repositories/batch_orders.h"
#include "domain/entities/snapshot_server.h"

#include <QString>
#include <boost/json/array.hpp>
#include <boost/json/fwd.hpp>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

class HttpClient;
class SettingsService;
class SnapshotFeed;

class FlashbidRepository {
 public:
  FlashbidRepository(std::shared_ptr<HttpClient> client, SettingsService& settings);
  ~FlashbidRepository();

  // Where the snapshot is: GET marketApiBase + "/get_flashbid" with the stored API key in the
  // "auth" header (empty when none), whose reply names it in "v1_snapshot_url". Throws
  // AppException("Failed to fetchSnapshotUrl: " + cause).
  QCoro::Task<QString> fetchSnapshotUrl();
  // The servers open for bidding (snapshot_feed.h says which), in the snapshot's order. The
  // snapshot is fetched from its address as given (http or https only), without the "auth"
  // header, and read off the user-interface thread. A failure of fetchSnapshotUrl is passed on;
  // any other throws AppException("Failed to fetchSnapshot: " + cause).
  QCoro::Task<std::vector<SnapshotServer>> fetchSnapshot();
  // One Flash bid row per server of fetchSnapshot, in its order (the error row for a server
  // without GPUs), read straight from the bytes off the user-interface thread. Fails as
  // fetchSnapshot does, with the same texts.
  QCoro::Task<GridTable> fetchFlashbidServers();
  // The fields of those rows, in order.
  static const std::vector<QString>& flashbidFields();

  // "ok" when the marketplace lists the order among those it updated, "fail" otherwise; never
  // throws.
  QCoro::Task<QString> editOrders(EditOrder edit);

  // Sends the batch (one order per server, see batch_orders) with the "auth" key. Throws
  // AppException("Failed to create order: " + cause) for a transport failure, an error status or
  // a reply of another shape.
  QCoro::Task<CreateOrderResponse> createOrder(boost::json::array orders);

  // The request body: a list of one object, with one overclocking entry per GPU.
  static boost::json::value editBody(const EditOrder& edit);

 private:
  QString authKey() const;

  std::shared_ptr<HttpClient> client_;
  SettingsService& settings_;
  std::shared_ptr<SnapshotFeed> feed_;  // shared with the reads in flight
};
