#pragma once
// The spot auction ("Flash bid") through the marketplace v1 API, which takes the marketplace API
// key in an "auth" header: the auction's snapshot of the servers open for bidding. (Bids and
// changes of spot orders are actions on orders: HttpOrdersRepository.)

#include "domain/entities/grid_table.h"
#include "domain/entities/snapshot_server.h"

#include <QString>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

class MarketGateway;
class SnapshotFeed;

class FlashbidRepository {
 public:
  explicit FlashbidRepository(std::shared_ptr<MarketGateway> gateway);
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

 private:
  std::shared_ptr<MarketGateway> gateway_;
  std::shared_ptr<SnapshotFeed> feed_;  // shared with the reads in flight
};
