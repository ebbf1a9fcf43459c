#include "infrastructure/repositories/flashbid_repository.h"

#include "domain/entities/app_exception.h"
#include "infrastructure/core/off_thread.h"
#include "infrastructure/core/work_in_flight.h"
#include "infrastructure/market/market_gateway.h"
#include "infrastructure/market/market_v1_calls.h"
#include "infrastructure/feeds/snapshot_feed.h"
#include "infrastructure/services/error_text.h"

namespace {

const QString kSnapshotFailure = QStringLiteral("Failed to fetchSnapshot: ");

// Free functions rather than members: a screen may drop the repository while they wait.
QCoro::Task<QString> snapshotUrl(std::shared_ptr<MarketGateway> gateway) {
  auto call = market_v1_calls::snapshotUrl();
  QString url = co_await gateway->run(std::move(call));
  co_return url;
}

// The snapshot's bytes, undecoded: they are read off the user-interface thread. Throws what the
// transport throws, unwrapped: the caller adds its prefix.
QCoro::Task<QByteArray> snapshotBytes(std::shared_ptr<MarketGateway> gateway, QString url) {
  RemoteCall call = market_v1_calls::snapshotBytes(url).request;
  const HttpResponse reply = co_await gateway->send(std::move(call));
  co_return reply.rawBody;
}

}  // namespace

FlashbidRepository::FlashbidRepository(std::shared_ptr<MarketGateway> gateway)
    : gateway_(std::move(gateway)), feed_(std::make_shared<SnapshotFeed>()) {}

FlashbidRepository::~FlashbidRepository() = default;

const std::vector<QString>& FlashbidRepository::flashbidFields() { return SnapshotFeed::fields(); }

QCoro::Task<QString> FlashbidRepository::fetchSnapshotUrl() {
  QString url = co_await snapshotUrl(gateway_);
  co_return url;
}

QCoro::Task<std::vector<SnapshotServer>> FlashbidRepository::fetchSnapshot() {
  const work_in_flight::Token inFlight;
  // Taken before the first wait: nothing of this repository is touched after it.
  std::shared_ptr<MarketGateway> gateway = gateway_;
  const QString url = co_await snapshotUrl(gateway);
  std::exception_ptr error;
  try {
    const QByteArray bytes = co_await snapshotBytes(gateway, url);
    // Tens of megabytes take a while to read: off the user-interface thread.
    auto read = [bytes] { return SnapshotFeed::servers(bytes); };
    std::vector<SnapshotServer> servers = co_await off_thread::run<std::vector<SnapshotServer>>(std::move(read));
    co_return servers;
  } catch (...) {
    error = std::current_exception();
  }
  throw AppException(kSnapshotFailure + errorText(error), error);
}

QCoro::Task<GridTable> FlashbidRepository::fetchFlashbidServers() {
  const work_in_flight::Token inFlight;
  std::shared_ptr<MarketGateway> gateway = gateway_;
  std::shared_ptr<SnapshotFeed> feed = feed_;
  const QString url = co_await snapshotUrl(gateway);
  std::exception_ptr error;
  try {
    const QByteArray bytes = co_await snapshotBytes(gateway, url);
    auto read = [feed, bytes] { return feed->read(bytes); };
    GridTable rows = co_await off_thread::run<GridTable>(std::move(read));
    co_return rows;
  } catch (...) {
    error = std::current_exception();
  }
  throw AppException(kSnapshotFailure + errorText(error), error);
}
