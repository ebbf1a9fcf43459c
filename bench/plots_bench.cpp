// The price/revenue scatter over 50,000 server rows: redrawing it after a filter change against
// the grid's own one-column filter over the same rows, and what painting it costs on this
// platform. Prints one "goal NAME ratio=X target=Y PASS|FAIL" line after Google Benchmark's table.

#include "bench_support.h"
#include "loaded_servers_grid.h"

#include "presentation/screens/main_tab/rig_plot.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScatterSeries>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using bench_support::loadedServersGrid;

RigPlot& plot() {
  static RigPlot* rigs = [] {
    auto* p = new RigPlot(&loadedServersGrid());
    p->resize(600, 420);
    return p;
  }();
  return *rigs;
}

// The yardstick: what the grid itself does when a filter changes, one column, every row.
void BM_GridFilterOneColumn(benchmark::State& state) {
  DataGrid& grid = loadedServersGrid();
  for (auto _ : state) {
    grid.setColumnFilterText(QStringLiteral("gpu"), QStringLiteral("RTX"));
    state.PauseTiming();
    grid.setColumnFilterText(QStringLiteral("gpu"), QString());
    state.ResumeTiming();
  }
}
BENCHMARK(BM_GridFilterOneColumn)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Ours: every shown row read into a point and handed to the chart in one change.
void BM_RigPlotRefresh(benchmark::State& state) {
  RigPlot& rigs = plot();
  for (auto _ : state) {
    rigs.refresh();
    benchmark::DoNotOptimize(rigs.pointCount());
  }
}
BENCHMARK(BM_RigPlotRefresh)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  plot().refresh();
  std::printf("info plots-scatter-50k points=%d\n", plot().pointCount());

  benchmark::Initialize(&argc, argv);
  bench_support::Collector reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  // Painting all the points once, as the window would after a redraw (no OpenGL here).
  QElapsedTimer clock;
  clock.start();
  const QPixmap painted = plot().grab();
  std::printf("info plots-scatter-50k paint=%.1fms (%dx%d)\n", clock.nsecsElapsed() / 1e6, painted.width(),
              painted.height());

  auto median = [&](const char* name) {
    const auto found = reporter.times.find(std::string(name) + "/repeats:5_median");
    return found == reporter.times.end() ? -1.0 : found->second;
  };
  const double ours = median("BM_RigPlotRefresh");
  const double base = median("BM_GridFilterOneColumn");
  const double ratio = ours < 0 || base <= 0 ? 1e9 : ours / base;
  const double target = 3.0;
  std::printf("goal plots-scatter-50k ratio=%.2f target=%.1f %s\n", ratio, target, ratio <= target ? "PASS" : "FAIL");
  return 0;
}
