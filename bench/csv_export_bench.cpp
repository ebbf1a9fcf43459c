// CSV export of a grid: 50,000 rows × 41 visible columns written to a file by the code behind
// "Export CSV…" (its own copy of the rows, the CSV text made a slice at a time and written part by
// part to a temporary file that replaces the target once it is on the disk), against writing the
// same bytes with one fwrite, which is then synced to the disk as well: the export's promise
// (the file at the name is whole, or as it was) needs that sync, and on this kind of disk it
// alone takes longer than the fwrite. Prints "goal csv-export-50k ratio=X target=2.0 PASS|FAIL",
// and the ratio against an fwrite left in the page cache as an info line.

#include "bench_support.h"
#include "infrastructure/core/allocator_settings.h"
#include "grid_sample_rows.h"
#include "loaded_servers_grid.h"

#include "presentation/styles/grid_style.h"
#include "presentation/grid/data_grid.h"
#include "presentation/grid/grid_csv.h"
#include "presentation/grid/grid_export.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <unistd.h>

namespace {

constexpr int kRows = bench_support::kServerRows;
using bench_support::loadedServersGrid;

const QTemporaryDir& folder() {
  static const QTemporaryDir dir;
  return dir;
}

const std::string& exportedBytes() {
  static const std::string bytes = [] {
    grid_csv::Builder builder = loadedServersGrid().csvBuilder();
    builder.appendRows(kRows);
    return builder.takeBytes();
  }();
  return bytes;
}

void BM_GridCsvExport(benchmark::State& state) {
  const QString path = folder().filePath(QStringLiteral("export.csv"));
  for (auto _ : state) {
    auto writing = grid_export::writeCsv(loadedServersGrid().csvBuilder(), path, true);
    const grid_export::Result result = QCoro::waitFor(writing);
    if (!result.written) state.SkipWithError("write failed");
  }
}
BENCHMARK(BM_GridCsvExport)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_BaselineFwrite(benchmark::State& state) {
  const bool synced = state.range(0) != 0;
  const std::string path = folder().filePath(QStringLiteral("baseline.csv")).toStdString();
  const std::string& bytes = exportedBytes();
  for (auto _ : state) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) state.SkipWithError("fwrite failed");
    if (file && synced && (std::fflush(file) != 0 || ::fsync(::fileno(file)) != 0)) state.SkipWithError("fsync failed");
    if (file) std::fclose(file);
  }
}
BENCHMARK(BM_BaselineFwrite)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  keepFreedMemoryForReuse();  // as the client does at start
  QApplication app(argc, argv);
  loadedServersGrid();
  std::printf("info csv-export-50k bytes=%.1fMB cells=%zu\n", exportedBytes().size() / 1e6,
              static_cast<std::size_t>(kRows) * grid_sample_rows::serverColumns().size());
  benchmark::Initialize(&argc, argv);
  bench_support::Collector reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  auto ratioTo = [&reporter](const char* baseline) {
    const auto ours = reporter.times.find("BM_GridCsvExport/repeats:5_median");
    const auto base = reporter.times.find(baseline);
    return ours == reporter.times.end() || base == reporter.times.end() || base->second <= 0 ? 1e9
                                                                                              : ours->second / base->second;
  };
  std::printf("info csv-export-50k ratio against an fwrite left unsynced=%.2f\n", ratioTo("BM_BaselineFwrite/0/repeats:5_median"));
  const double ratio = ratioTo("BM_BaselineFwrite/1/repeats:5_median");
  std::printf("goal csv-export-50k ratio=%.2f target=2.0 %s\n", ratio, ratio <= 2.0 ? "PASS" : "FAIL");
  return 0;
}
