// The servers feed: from the bytes of a servers reply, as the HTTP client holds them, to rows
// prepared for the servers grid's columns, against simdjson's DOM parse of the same bytes (a
// reused parser). Both sides are timed warm: the feed keeps its parser between reloads too. The replies are made by the
// demo marketplace (--dump servers). Prints "goal servers-feed-50k …" and info lines for 10k and 1k.

#include "bench_support.h"
#include "infrastructure/core/allocator_settings.h"
#include "infrastructure/feeds/servers_feed.h"
#include "infrastructure/repositories/rent_repository.h"
#include "presentation/screens/gpu_tab/servers_screen.h"
#include "presentation/grid/grid_store.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace {

const HashrateData& hashrates();

// The reply as the client holds it once received: its bytes, with the room past the end that
// the HTTP client reserves.
const QByteArray& reply(int servers) {
  static std::map<int, QByteArray> cache;
  auto& bytes = cache[servers];
  if (bytes.isEmpty()) {
    const std::string text = bench_support::demoDump("servers --servers " + std::to_string(servers));
    bytes.reserve(static_cast<qsizetype>(text.size()) + 64);
    bytes.append(text.data(), static_cast<qsizetype>(text.size()));
  }
  return bytes;
}

// Bytes to rows prepared for the servers grid, as a reload does.
GridStore feedToStore(ServersFeed& feed, const QByteArray& bytes) {
  auto servers = feed.read(bytes);
  GridTable table = ServersFeed::rows(std::move(*servers), 0.42, hashrates());
  GridStore store(ServersScreen::_initializeColumns());
  store.prepare(std::move(table));
  return store;
}

// Estimates for the common models, as the marketplace's estimates reply would give them.
const HashrateData& hashrates() {
  static const HashrateData data = [] {
    HashrateData h;
    const char* gpus[] = {"NVIDIA GeForce GTX 1080 Ti", "NVIDIA GeForce RTX 2080 Ti", "NVIDIA GeForce RTX 3060", "NVIDIA GeForce RTX 3070",
                          "NVIDIA GeForce RTX 3080", "NVIDIA GeForce RTX 3090", "NVIDIA GeForce RTX 4070 Ti", "NVIDIA GeForce RTX 4080",
                          "NVIDIA GeForce RTX 4090", "NVIDIA A100", "NVIDIA H100"};
    double revenue = 0.3;
    for (const char* name : gpus) h.gpuHashrates.insert(RentRepository::formatGpuName(name), {QStringLiteral("KAS"), revenue += 0.2});
    h.cpuHashrates.insert(QStringLiteral("amd epyc 7302 16-core processor"), {QStringLiteral("XMR"), 0.25});
    h.cpuHashrates.insert(QStringLiteral("amd ryzen 9 5950x 16-core processor"), {QStringLiteral("XMR"), 0.4});
    return h;
  }();
  return data;
}

void BM_FeedToPreparedRows(benchmark::State& state) {
  const QByteArray& bytes = reply(static_cast<int>(state.range(0)));
  // One feed for all runs, as the repository keeps one for all reloads; the first, cold run is
  // left out, as it is for the yardstick.
  ServersFeed feed;
  feedToStore(feed, bytes);
  for (auto _ : state) {
    GridStore store = feedToStore(feed, bytes);
    benchmark::DoNotOptimize(store.rowCount());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void BM_SimdjsonDomParse(benchmark::State& state) {
  const QByteArray& bytes = reply(static_cast<int>(state.range(0)));
  bench_support::simdjsonDomParse(state, bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// Medians of five runs each: this machine's timings wander from run to run.
BENCHMARK(BM_FeedToPreparedRows)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_SimdjsonDomParse)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  keepFreedMemoryForReuse();  // as the client does at start
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  bench_support::Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  auto ratio = [&](int n) { return bench_support::medianRatio(collector.times, "BM_FeedToPreparedRows", "BM_SimdjsonDomParse", n); };

  {
    // Where the time of one 50k feed goes (a warm feed, as on a reload).
    const QByteArray& bytes = reply(50000);
    ServersFeed feed;
    feedToStore(feed, bytes);
    QElapsedTimer timer;
    timer.start();
    auto servers = feed.read(bytes);
    const qint64 readMs = timer.restart();
    GridTable table = ServersFeed::rows(std::move(*servers), 0.42, hashrates());
    const qint64 rowsMs = timer.restart();
    auto store = std::make_unique<GridStore>(ServersScreen::_initializeColumns());
    store->prepare(std::move(table));
    const qint64 prepareMs = timer.restart();
    servers.reset();
    store.reset();
    const qint64 freeMs = timer.restart();
    std::printf("info servers-feed-50k read=%lldms rows=%lldms prepare=%lldms free=%lldms\n", readMs, rowsMs, prepareMs,
                freeMs);
  }
  const double r50 = ratio(50000);
  std::printf("goal servers-feed-50k ratio=%.2f target=2.0 %s\n", r50, r50 > 0 && r50 <= 2.0 ? "PASS" : "FAIL");
  std::printf("info servers-feed-10k ratio=%.2f\n", ratio(10000));
  std::printf("info servers-feed-1k ratio=%.2f\n", ratio(1000));
  return 0;
}
