// The Flash bid grid: from the bytes of the spot auction's snapshot, as the HTTP client holds
// them, to rows prepared for the grid's columns, against simdjson's DOM parse of the same bytes
// (a reused parser). The snapshot is made by the demo marketplace (--dump snapshot --servers N).
// Prints "goal spot-snapshot-50k …" and an info line for 10k.

#include "bench_support.h"
#include "infrastructure/core/allocator_settings.h"
#include "infrastructure/feeds/snapshot_feed.h"
#include "presentation/grid/grid_store.h"

#include <QByteArray>
#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <string>

namespace {

// The snapshot as the client holds it once received, with the room past the end that the HTTP
// client reserves.
const QByteArray& snapshot(int servers) {
  static std::map<int, QByteArray> cache;
  auto& bytes = cache[servers];
  if (bytes.isEmpty()) {
    const std::string text = bench_support::demoDump("snapshot --servers " + std::to_string(servers));
    bytes.reserve(static_cast<qsizetype>(text.size()) + 64);
    bytes.append(text.data(), static_cast<qsizetype>(text.size()));
  }
  return bytes;
}

// The Flash bid grid's columns, in its order (a copy: the screen builds its own).
std::vector<GridColumn> columns() {
  return {GridColumn::number("rig_id", "Rig ID", "#,###"),
          GridColumn::number("min_bid", "Min bid", "#,###.########"),
          GridColumn::number("cur_bid", "Current bid", "#,###.########"),
          GridColumn::text("bids", "Bids"),
          GridColumn::text("gpus", "GPUs"),
          GridColumn::text("oc", "OC"),
          GridColumn::text("cpu", "CPU"),
          GridColumn::number("cores", "Cores", "#,###"),
          GridColumn::number("threads", "Threads", "#,###"),
          GridColumn::number("ram", "RAM", "#,###.####"),
          GridColumn::number("cuda", "CUDA", "#,###.#"),
          GridColumn::number("mrl", "Max rent time", "#,###"),
          GridColumn::text("cc", "CC"),
          GridColumn::number("host", "Host", "#,###"),
          GridColumn::number("reliability", "Reliability", "#,###.####"),
          GridColumn::number("energy_price", "Energy price", "#,###.########")};
}

// Bytes to rows prepared for the grid, as a refresh does.
GridStore bytesToStore(SnapshotFeed& feed, const QByteArray& bytes) {
  GridStore store(columns());
  store.prepare(feed.read(bytes));
  return store;
}

void BM_SnapshotToPreparedRows(benchmark::State& state) {
  const QByteArray& bytes = snapshot(static_cast<int>(state.range(0)));
  // One feed for all runs, as the repository keeps one for all refreshes; the first, cold run
  // is left out, as it is for the yardstick.
  SnapshotFeed feed;
  if (bytesToStore(feed, bytes).rowCount() == 0) state.SkipWithError("no rows");
  for (auto _ : state) {
    GridStore store = bytesToStore(feed, bytes);
    benchmark::DoNotOptimize(store.rowCount());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void BM_SimdjsonDomParse(benchmark::State& state) {
  const QByteArray& bytes = snapshot(static_cast<int>(state.range(0)));
  bench_support::simdjsonDomParse(state, bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// Medians of five runs each: this machine's timings wander from run to run.
BENCHMARK(BM_SnapshotToPreparedRows)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_SimdjsonDomParse)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  keepFreedMemoryForReuse();  // as the client does at start
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  bench_support::Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  auto ratio = [&](int n) { return bench_support::medianRatio(collector.times, "BM_SnapshotToPreparedRows", "BM_SimdjsonDomParse", n); };

  const double r50 = ratio(50000);
  std::printf("goal spot-snapshot-50k ratio=%.2f target=2.0 %s\n", r50, r50 > 0 && r50 <= 2.0 ? "PASS" : "FAIL");
  std::printf("info spot-snapshot-10k ratio=%.2f\n", ratio(10000));
  return 0;
}
