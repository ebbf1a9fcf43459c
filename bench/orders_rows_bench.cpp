// The orders grid: from the bytes of an orders reply, as the HTTP client holds them, to rows
// prepared for the orders grid's columns, against simdjson's DOM parse of the same bytes (a
// reused parser). The replies are made by the demo marketplace (--dump orders --orders N).
// Prints "goal orders-rows-10k …" and info lines for 1k and 50k.

#include "bench_support.h"
#include "infrastructure/core/allocator_settings.h"
#include "infrastructure/feeds/orders_feed.h"
#include "presentation/grid/grid_store.h"
#include "presentation/screens/gpu_tab/orders_screen.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <string>

namespace {

// The reply as the client holds it once received, with the room past the end that the HTTP
// client reserves. The catalogue has three servers per order, so each order finds a free one.
const QByteArray& reply(int orders) {
  static std::map<int, QByteArray> cache;
  auto& bytes = cache[orders];
  if (bytes.isEmpty()) {
    const std::string text = bench_support::demoDump("orders --orders " + std::to_string(orders) + " --servers " +
                                                     std::to_string(orders * 3 + 1500));
    bytes.reserve(static_cast<qsizetype>(text.size()) + 64);
    bytes.append(text.data(), static_cast<qsizetype>(text.size()));
  }
  return bytes;
}

// A renter with a few kept worker credentials, bound to servers of their spot orders or none.
const QList<WorkerCredentials>& credentials() {
  static const QList<WorkerCredentials> kept = [] {
    QList<WorkerCredentials> list;
    for (int i = 0; i < 20; ++i) {
      WorkerCredentials c;
      c.id = QString::number(900000 + i);
      c.name = QStringLiteral("rig-%1").arg(i);
      c.rentedServer = QString::number(1000 + i * 37);
      list.append(c);
    }
    return list;
  }();
  return kept;
}

// Bytes to rows prepared for the orders grid, as a reload does.
GridStore bytesToStore(OrdersFeed& feed, const QByteArray& bytes) {
  OrderRowContext context{credentials(), QStringLiteral("245871"), 1'800'000'000};
  GridStore store(OrdersScreen::_initializeColumns());
  store.prepare(feed.read(bytes, context));
  return store;
}

void BM_OrdersToPreparedRows(benchmark::State& state) {
  const QByteArray& bytes = reply(static_cast<int>(state.range(0)));
  // One feed for all runs, as the repository keeps one for all reloads; the first, cold run is
  // left out, as it is for the yardstick.
  OrdersFeed feed;
  bytesToStore(feed, bytes);
  for (auto _ : state) {
    GridStore store = bytesToStore(feed, bytes);
    benchmark::DoNotOptimize(store.rowCount());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void BM_SimdjsonDomParse(benchmark::State& state) {
  const QByteArray& bytes = reply(static_cast<int>(state.range(0)));
  bench_support::simdjsonDomParse(state, bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// Medians of five runs each: this machine's timings wander from run to run.
BENCHMARK(BM_OrdersToPreparedRows)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_SimdjsonDomParse)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  keepFreedMemoryForReuse();  // as the client does at start
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  bench_support::Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  auto ratio = [&](int n) { return bench_support::medianRatio(collector.times, "BM_OrdersToPreparedRows", "BM_SimdjsonDomParse", n); };

  const double r10 = ratio(10000);
  std::printf("goal orders-rows-10k ratio=%.2f target=2.0 %s\n", r10, r10 > 0 && r10 <= 2.0 ? "PASS" : "FAIL");
  std::printf("info orders-rows-1k ratio=%.2f\n", ratio(1000));
  std::printf("info orders-rows-50k ratio=%.2f\n", ratio(50000));
  return 0;
}
