// The price/revenue scatter over 50,000 server rows: redrawing it after a filter change against
// Qt Charts taking the same points alone, and what painting it costs on this platform. Prints one "goal NAME ratio=X target=Y PASS|FAIL" line after Google Benchmark's table.

#include "bench_support.h"
#include "loaded_servers_grid.h"

#include "presentation/screens/gpu_tab/rig_plot.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QChart>
#include <QChartView>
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

// The yardstick: what Qt Charts itself takes to be handed the same points in one change, on a
// scatter of the same size and axes; ours adds reading them from the grid's rows.
void BM_ChartTakesPoints(benchmark::State& state) {
  static const QList<QPointF> points = plot().series()->points();
  static QChartView* view = [] {
    auto* chart = new QChart;
    auto* series = new QScatterSeries(chart);
    chart->addSeries(series);
    chart->createDefaultAxes();
    auto* v = new QChartView(chart);
    v->resize(600, 420);
    return v;
  }();
  auto* series = static_cast<QScatterSeries*>(view->chart()->series().front());
  for (auto _ : state) {
    series->replace(points);
    benchmark::DoNotOptimize(series->count());
  }
}
BENCHMARK(BM_ChartTakesPoints)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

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
  const double base = median("BM_ChartTakesPoints");
  const double ratio = ours < 0 || base <= 0 ? 1e9 : ours / base;
  const double target = 2.0;
  std::printf("goal plots-scatter-50k ratio=%.2f target=%.1f %s\n", ratio, target, ratio <= target ? "PASS" : "FAIL");
  return 0;
}
