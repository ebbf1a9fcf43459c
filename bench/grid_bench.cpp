// Grid benchmarks: filtering, sorting, preparing and holding 50,000 rows of 41 columns, each
// against a plain baseline over the same data. Prints one "goal NAME ratio=X target=Y PASS|FAIL"
// line per goal after Google Benchmark's own table.

#include "grid_sample_rows.h"

#include "domain/entities/grid_row.h"
#include "presentation/styles/grid_style.h"
#include "foundation/json_text.h"
#include "presentation/grid/data_grid.h"
#include "presentation/grid/grid_query.h"
#include "presentation/grid/grid_store.h"
#include "presentation/grid/grid_table_model.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <boost/json.hpp>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <qcoro/qcorotask.h>
#include <malloc.h>
#include <unistd.h>

namespace {

// The benchmark and goal names spell out 50k as fixed text, so changing this count does not rename
// them.
constexpr int kRows = 50000;

// Built on the first call and then shared by reference. main calls it before its first memory
// reading, so the sample itself stays out of the grid's figure.
const std::vector<GridRow>& sampleRows() {
  static const std::vector<GridRow> rows = grid_sample_rows::serverRows(kRows);
  return rows;
}

const std::vector<GridColumn>& sampleColumns() {
  static const std::vector<GridColumn> columns = grid_sample_rows::serverColumns();
  return columns;
}

// A loaded grid, not shown: the work measured is the grid's own, not painting.
DataGrid& loadedGrid() {
  // The filter and sort benchmarks share this one grid, so each has to undo what it did to it. The
  // pointer is never deleted, so the grid's destructor does not run at exit, after main's
  // QApplication is gone.
  static DataGrid* grid = [] {
    auto* g = new DataGrid(sampleColumns(), {}, getGridConfig(false), GridSelectionMode::Single, {});
    g->appendRows(sampleRows());
    return g;
  }();
  return *grid;
}

// Display strings of every cell, row by row, as a bare loop would have them.
const std::vector<QString>& displayStrings() {
  // The texts lie flat in row order: cell (r, c) is at r * columns + c, so with 41 columns row 2,
  // column 3 is at 85. The baseline filter indexes by the same rule, and the column count must
  // agree in both places.
  static const std::vector<QString> strings = [] {
    GridStore store(sampleColumns());
    store.prepare(sampleRows());
    std::vector<QString> out;
    out.reserve(store.rowCount() * static_cast<std::size_t>(store.columnCount()));
    for (std::size_t r = 0; r < store.rowCount(); ++r)
      for (int c = 0; c < store.columnCount(); ++c) out.push_back(store.display(r, c));
    return out;
  }();
  return strings;
}

const QString kNeedle = QStringLiteral("rtx 40");

void BM_GridFilterContainsAllColumns(benchmark::State& state) {
  DataGrid& grid = loadedGrid();
  // Google Benchmark calls this function several times on the same grid, so each call starts by
  // showing all rows.
  grid.setFilters({});
  for (auto _ : state) {
    grid.setFilters({{GridFilterCondition::kAllColumns, FilterType::Contains, kNeedle}});
    benchmark::DoNotOptimize(grid.shownRowCount());
    // Clearing the filter is left out of the time, but it must happen: otherwise the next
    // iteration would start from a grid already filtered by the same condition.
    state.PauseTiming();
    grid.setFilters({});
    state.ResumeTiming();
  }
}
BENCHMARK(BM_GridFilterContainsAllColumns)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_BaselineFilterContains(benchmark::State& state) {
  const auto& strings = displayStrings();
  const std::size_t columns = sampleColumns().size();
  for (auto _ : state) {
    std::vector<std::uint32_t> kept;
    for (std::size_t r = 0; r < strings.size() / columns; ++r) {
      for (std::size_t c = 0; c < columns; ++c) {
        if (strings[r * columns + c].contains(kNeedle, Qt::CaseInsensitive)) {
          kept.push_back(static_cast<std::uint32_t>(r));
          // One matching cell is enough: the row is kept once and its remaining columns are not
          // searched.
          break;
        }
      }
    }
    benchmark::DoNotOptimize(kept.data());
  }
}
BENCHMARK(BM_BaselineFilterContains)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_GridSortNumberColumn(benchmark::State& state) {
  DataGrid& grid = loadedGrid();
  grid.setFilters({});
  for (auto _ : state) {
    grid.sortAscending(QStringLiteral("on_demand_ormix"));
    benchmark::DoNotOptimize(grid.shownRowCount());
    state.PauseTiming();
    // Back to the unsorted order outside the timing, so that the next iteration has the whole sort
    // to do again.
    grid.sortNone();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_GridSortNumberColumn)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_BaselineStableSortKeys(benchmark::State& state) {
  std::vector<double> keys;
  // Reading the numbers out of the rows happens before the timed loop; the baseline pays only for
  // the copy and the sort.
  for (const auto& row : sampleRows()) keys.push_back(row.value(QStringLiteral("on_demand_ormix")).toDouble());
  for (auto _ : state) {
    // Sorting in place would hand the next iteration keys already in order. The copy is timed, but
    // is small: 50,000 doubles are 400,000 bytes.
    std::vector<double> copy = keys;
    std::stable_sort(copy.begin(), copy.end());
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(BM_BaselineStableSortKeys)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_GridPrepareRows(benchmark::State& state) {
  const auto& rows = sampleRows();
  for (auto _ : state) {
    GridStore store(sampleColumns());
    store.prepare(rows);
    benchmark::DoNotOptimize(store.rowCount());
    // Freeing the prepared rows is not part of preparing them. Moving the store into a scoped
    // object lets its contents go while the clock is stopped, leaving just the moved-from store to
    // be destroyed after timing resumes.
    state.PauseTiming();
    { GridStore gone(std::move(store)); }
    state.ResumeTiming();
  }
}
BENCHMARK(BM_GridPrepareRows)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_BaselineCopyCells(benchmark::State& state) {
  const auto& rows = sampleRows();
  for (auto _ : state) {
    std::vector<GridValue> cells;
    // Room for 2,150,000 values at 50,000 rows, allocated within the timed part. Rows averaging
    // more than 43 entries would still be copied correctly, but the vector's regrowth would then
    // count in the baseline.
    cells.reserve(rows.size() * 43);
    for (const auto& row : rows)
      for (const auto& entry : row.entries()) cells.push_back(entry.second);
    benchmark::DoNotOptimize(cells.data());
    state.PauseTiming();
    { std::vector<GridValue> gone(std::move(cells)); }
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BaselineCopyCells)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Prints the usual table through the base class and keeps each reported time under its full name,
// which main later looks up. Times are in each benchmark's own unit, so the two sides of a ratio
// must be registered with the same one.
class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs)
      times[run.benchmark_name()] = run.GetAdjustedCPUTime();  // steadier than wall time on a shared machine
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

// The second field of statm is the resident size in pages, hence the multiplication: 1,000 pages
// of 4,096 bytes give 4,096,000. If the file cannot be read, the result is 0.
std::size_t residentBytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// Heap bytes in use: freed memory that malloc hands out again does not show in the resident
// size, so both figures are taken and the larger one counts.
std::size_t heapInUse() { return mallinfo2().uordblks + mallinfo2().hblkhd; }

// The yardstick of the memory goal: the rows rebuilt as an array of objects keyed by field name,
// and the length of that text.
std::size_t compactJsonBytes(const std::vector<GridRow>& rows) {
  boost::json::array array;
  for (const auto& row : rows) {
    boost::json::object object;
    for (const auto& [field, value] : row.entries()) {
      boost::json::value v;
      const auto& raw = value.raw();
      // The case numbers follow the order of the variant's alternatives. If that order changed,
      // std::get would throw; index 0, or an alternative added at the end, leaves v as null and
      // counts as the four letters of null.
      switch (raw.index()) {
        case 1: v = std::get<bool>(raw); break;
        case 2: v = std::get<std::int64_t>(raw); break;
        case 3: v = std::get<double>(raw); break;
        case 4: v = json_text::toJsonString(std::get<QString>(raw)); break;
        default: break;
      }
      object[field.toStdString()] = std::move(v);
    }
    array.push_back(std::move(object));
  }
  return json_text::write(array).size();
}

// The unrounded ratio decides, and meeting the target exactly passes. With a target of 2.0, a
// ratio of 2.004 is printed as 2.00 and still fails.
void goal(const char* name, double ratio, double target) {
  std::printf("goal %s ratio=%.2f target=%.1f %s\n", name, ratio, target, ratio <= target ? "PASS" : "FAIL");
}

// The longest time the event loop waited while 50,000 rows were prepared in slices.
double maxStallMs() {
  // The screen hands its freshly parsed rows over; the copy here is not part of the measurement.
  std::vector<GridRow> rows = sampleRows();
  std::optional<GridStore> result;
  QEventLoop loop;
  QElapsedTimer sinceTick;
  double worst = 0;
  QTimer ticker;
  ticker.setInterval(1);
  // A slice of work that holds the loop delays the next tick, so the gap between ticks shows the
  // stall: after 30 ms of unbroken work the gap reads at least 30. Even an idle loop shows about
  // the 1 ms interval.
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    worst = std::max(worst, sinceTick.nsecsElapsed() / 1e6);
    sinceTick.restart();
  });
  sinceTick.start();
  ticker.start();
  bool done = false;
  QCoro::connect(DataGrid::prepareRows(sampleColumns(), std::move(rows)), &loop, [&](GridStore store) {
    result = std::move(store);
    done = true;
    loop.quit();
  });
  // The callback may already have run inside connect. Its quit() would then have had no effect on
  // a loop not yet started, and exec() would wait forever.
  if (!done) loop.exec();
  return worst;
}

}  // namespace

int main(int argc, char** argv) {
  // Has to come before QApplication, which picks its platform plugin when constructed. A platform
  // chosen by the caller is kept; unset or empty means offscreen.
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);

  // Memory first, while the heap is still small and calm.
  const auto& rows = sampleRows();
  // Hands free heap pages back to the system, so that the grid's allocations show up as newly
  // resident memory instead of filling pages already counted.
  malloc_trim(0);
  const std::size_t residentBefore = residentBytes();
  const std::size_t heapBefore = heapInUse();
  auto* grid = new DataGrid(sampleColumns(), {}, getGridConfig(false), GridSelectionMode::Single, {});
  GridStore prepared(sampleColumns());
  prepared.prepare(rows);
  grid->appendRows(std::move(prepared));
  const std::size_t residentAfter = residentBytes();
  const std::size_t heapAfter = heapInUse();
  // The sizes are unsigned, so a plain subtraction would wrap to a huge number if memory had
  // shrunk; a drop counts as 0.
  const double residentAdded = static_cast<double>(residentAfter > residentBefore ? residentAfter - residentBefore : 0);
  const double heapAdded = static_cast<double>(heapAfter > heapBefore ? heapAfter - heapBefore : 0);
  const double added = std::max(residentAdded, heapAdded);
  // Built only after both readings, since the JSON tree and its text take a good deal of memory
  // themselves.
  const std::size_t jsonBytes = compactJsonBytes(rows);
  std::printf("info grid-memory-50k resident-added=%.1fMB heap-added=%.1fMB json=%.1fMB\n", residentAdded / 1e6,
              heapAdded / 1e6, jsonBytes / 1e6);
  delete grid;

  // Takes the library's own flags out of argv. If a filter flag leaves out either side of a goal,
  // its ratio below becomes 1e9 and the goal fails.
  benchmark::Initialize(&argc, argv);
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  {
    // The first filter after a load also works out the display texts it needs.
    DataGrid fresh(sampleColumns(), {}, getGridConfig(false), GridSelectionMode::Single, {});
    fresh.appendRows(sampleRows());
    QElapsedTimer clock;
    clock.start();
    fresh.setColumnFilterText(QStringLiteral("on_demand_ormix"), QStringLiteral("12"));
    const double oneColumn = clock.nsecsElapsed() / 1e6;
    clock.restart();
    fresh.setFilters({{GridFilterCondition::kAllColumns, FilterType::Contains, kNeedle}});
    std::printf("info grid-filter-50k first-one-column=%.1fms first-all-columns=%.1fms\n", oneColumn,
                clock.nsecsElapsed() / 1e6);
    // Likewise the first sort by a column works out the order of its distinct values.
    fresh.setFilters({});
    // Restarted after the filters are cleared, so that only the sort is timed.
    clock.restart();
    fresh.sortAscending(QStringLiteral("spot_ormix"));
    std::printf("info grid-sort-50k first-sort=%.1fms\n", clock.nsecsElapsed() / 1e6);
  }
  const double stall = maxStallMs();
  std::printf("info grid-prepare-50k max-event-loop-stall=%.1fms\n", stall);

  // Medians of five runs each: one run wanders too much on this machine.
  auto ratio = [&](const char* ours, const char* base) {
    // The suffix comes from Repetitions(5) and the median aggregate; another repetition count in
    // the registrations needs the same change here, or nothing is found.
    const auto a = reporter.times.find(std::string(ours) + "/repeats:5_median");
    const auto b = reporter.times.find(std::string(base) + "/repeats:5_median");
    return a == reporter.times.end() || b == reporter.times.end() || b->second <= 0 ? 1e9 : a->second / b->second;
  };
  goal("grid-filter-contains-50k", ratio("BM_GridFilterContainsAllColumns", "BM_BaselineFilterContains"), 2.0);
  goal("grid-sort-50k", ratio("BM_GridSortNumberColumn", "BM_BaselineStableSortKeys"), 2.0);
  goal("grid-prepare-50k", ratio("BM_GridPrepareRows", "BM_BaselineCopyCells"), 2.0);
  // Here the ratio is bytes over bytes, not times: 120 MB added for 60 MB of JSON gives 2.00,
  // within the target.
  goal("grid-memory-50k", added / static_cast<double>(jsonBytes), 3.0);
  // The exit status is 0 even when a goal fails; the verdicts are in the printed lines.
  return 0;
}
