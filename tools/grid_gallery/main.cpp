// The grid gallery: a 41-column grid of generated server rows for screenshots and manual checks.
//   brimvale-grid-gallery [--dark] [--rows N] [--demo] [--menu] [--filter-popup] [--loading]
//                         [--screenshot FILE]
// --demo freezes a column at each end, shows the filter row with a condition and sorts a column;
// --menu and --filter-popup open the column menu and the filter pop-up; --screenshot draws the
// window and its open pop-ups into a PNG and exits.

#include "grid_sample_rows.h"

#include "presentation/styles/grid_style.h"
#include "presentation/grid/data_grid.h"
#include "presentation/grid/filter_popup.h"
#include "presentation/grid/grid_header_view.h"

#include <QApplication>
#include <QCheckBox>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>
#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

namespace {

// Passed by value into fill, so the coroutine frame keeps its own copy across its waits.
struct Options {
  bool dark = false;
  int rows = 50000;
  bool demo = false;
  bool menu = false;
  bool filterPopup = false;
  bool loading = false;
  QString screenshot;
};

// QWidget::grab draws only the window's own widget tree, and an open menu or pop-up is a separate
// top-level window, so each visible one is painted on top by hand. Its place is the difference of
// the two global origins: a pop-up at (300, 250) over a window at (100, 100) lands at (200, 150)
// in the picture. Whatever reaches past the window's edges is cut off.
void grabWithPopups(QWidget* window, const QString& file) {
  QPixmap shot = window->grab();
  QPainter painter(&shot);
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top == window || !top->isVisible()) continue;
    const QPoint at = top->mapToGlobal(QPoint(0, 0)) - window->mapToGlobal(QPoint(0, 0));
    painter.drawPixmap(at, top->grab());
  }
  // The painter has to let go of the pixmap before it is saved.
  painter.end();
  shot.save(file);
}

// Coroutine that fills the grid, then applies the start options in a fixed order: demo, menu,
// pop-up, loading, screenshot. The guarded pointers turn null if the widgets die during a wait.
// The plain status pointer is covered by the window check, because the label is a child of that
// window.
QCoro::Task<void> fill(QPointer<QWidget> window, QPointer<DataGrid> dataGrid, Options options, QLabel* status) {
  dataGrid->setShowLoading(true);
  QElapsedTimer clock;
  clock.start();
  // Rows are generated before the first co_await, so the event loop stands still for this part.
  auto rows = grid_sample_rows::serverRows(options.rows);
  // restart returns the elapsed time and zeroes the clock, so each stage is timed alone and the
  // last one is read with elapsed.
  const auto generated = clock.restart();
  auto pending = DataGrid::prepareRows(dataGrid->allColumns(), std::move(rows));
  auto prepared = co_await std::move(pending);
  const auto preparedMs = clock.restart();
  // The wait gave control back to the event loop, so both widgets are checked again before use.
  if (!window || !dataGrid) co_return;
  dataGrid->appendRows(std::move(prepared));
  dataGrid->setShowLoading(false);
  status->setText(QStringLiteral("%1 rows: generated in %2 ms, prepared in %3 ms, appended in %4 ms")
                      .arg(options.rows)
                      .arg(generated)
                      .arg(preparedMs)
                      .arg(clock.elapsed()));
  // Runs after the append so that the filter, the sort and the current cell have rows to work on.
  // The cell is set last, once the frozen columns, filter and sort are in place.
  if (options.demo) {
    dataGrid->freezeColumn(QStringLiteral("rig_id"), GridFrozen::Start);
    dataGrid->freezeColumn(QStringLiteral("my_server"), GridFrozen::End);
    dataGrid->setColumnWidth(QStringLiteral("rented"), 110);
    dataGrid->setColumnWidth(QStringLiteral("gpu_coin"), 120);
    dataGrid->setColumnFilterText(QStringLiteral("gpu_coin"), QStringLiteral("r"));
    dataGrid->sortDescending(QStringLiteral("gpu_coin_revenue"));
    dataGrid->setCurrentCell(2, QStringLiteral("gpu_coin"));
  }
  if (options.menu) {
    auto* header = dataGrid->headerOfColumn(QStringLiteral("owner_id"));
    // The button's rectangle is in header coordinates, so its lower left corner is mapped to the
    // screen for the menu. Section 0 is the fallback when the header has no section at position 0,
    // where logicalIndexAt gives -1.
    const QRect button = header->menuButtonRect(header->logicalIndexAt(0) >= 0 ? dataGrid->logicalIndex(QStringLiteral("owner_id")) : 0);
    dataGrid->openColumnMenu(QStringLiteral("owner_id"), header->mapToGlobal(button.bottomLeft()));
  }
  if (options.filterPopup) {
    auto* popup = dataGrid->openFilterPopup(QStringLiteral("gpu_coin"));
    popup->addCondition({QStringLiteral("on_demand_ormix"), FilterType::GreaterThan, QStringLiteral("100")});
    // Leaves 40 pixels between the pop-up and the window's right edge: with a 1400 wide window and
    // a 500 wide pop-up, x is 860. The width is read after the condition is added, so a size
    // change from it is counted.
    popup->move(window->mapToGlobal(QPoint(window->width() - popup->width() - 40, 150)));
  }
  if (options.loading) dataGrid->setShowLoading(true);
  if (!options.screenshot.isEmpty()) {
    // Gives the event loop time to lay out and paint the grid and pop-ups before they are grabbed.
    co_await QCoro::sleepFor(std::chrono::milliseconds(200));
    if (!window) co_return;
    grabWithPopups(window, options.screenshot);
    std::printf("screenshot %s\n", qPrintable(options.screenshot));
    // Ends the exec call in main. This works because fill is started from a timer, so the loop is
    // already running.
    QApplication::quit();
  }
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setStyle(QStringLiteral("Fusion"));
  QApplication::setApplicationName(QStringLiteral("brimvale-grid-gallery"));

  QCommandLineParser parser;
  parser.addHelpOption();
  parser.addOption({QStringLiteral("dark"), QStringLiteral("Start in the dark theme.")});
  parser.addOption({QStringLiteral("rows"), QStringLiteral("Number of rows."), QStringLiteral("N"), QStringLiteral("50000")});
  parser.addOption({QStringLiteral("demo"), QStringLiteral("Frozen columns, filter row, a condition and a sort.")});
  parser.addOption({QStringLiteral("menu"), QStringLiteral("Open a column menu.")});
  parser.addOption({QStringLiteral("filter-popup"), QStringLiteral("Open the filter pop-up.")});
  parser.addOption({QStringLiteral("loading"), QStringLiteral("Leave the loading overlay on.")});
  parser.addOption({QStringLiteral("screenshot"), QStringLiteral("Save the window to FILE and exit."), QStringLiteral("FILE")});
  // Handles --help and unknown options itself by ending the process.
  parser.process(app);
  Options options;
  options.dark = parser.isSet(QStringLiteral("dark"));
  // Text that is not a number gives 0 and negatives are raised to 0, so "abc" and "-5" both mean
  // an empty grid. serverRows relies on this, as it converts the count to an unsigned size.
  options.rows = std::max(0, parser.value(QStringLiteral("rows")).toInt());
  options.demo = parser.isSet(QStringLiteral("demo"));
  options.menu = parser.isSet(QStringLiteral("menu"));
  options.filterPopup = parser.isSet(QStringLiteral("filter-popup"));
  options.loading = parser.isSet(QStringLiteral("loading"));
  options.screenshot = parser.value(QStringLiteral("screenshot"));

  // Declared after app, so it is destroyed first, along with the child widgets it owns.
  QWidget window;
  window.setWindowTitle(QStringLiteral("Grid gallery"));
  window.resize(1400, 800);
  auto* layout = new QVBoxLayout(&window);
  auto* bar = new QHBoxLayout;
  auto* darkBox = new QCheckBox(QStringLiteral("Dark theme"));
  // Set before the toggled signal is connected, so the initial state does not trigger a theme
  // change.
  darkBox->setChecked(options.dark);
  auto* loadingBox = new QCheckBox(QStringLiteral("Loading"));
  auto* status = new QLabel;
  bar->addWidget(darkBox);
  bar->addWidget(loadingBox);
  bar->addStretch();
  bar->addWidget(status);
  layout->addLayout(bar);

  // Starts from the style's standard palette, not the current one, so switching back to light
  // drops every dark colour.
  auto applyWindowTheme = [&window](bool dark) {
    QPalette palette = QApplication::style()->standardPalette();
    if (dark) {
      palette.setColor(QPalette::Window, QColor(17, 17, 17));
      palette.setColor(QPalette::WindowText, Qt::white);
      palette.setColor(QPalette::Base, QColor(34, 34, 34));
      palette.setColor(QPalette::Text, Qt::white);
      palette.setColor(QPalette::Button, QColor(49, 49, 49));
      palette.setColor(QPalette::ButtonText, Qt::white);
    }
    QApplication::setPalette(palette);
    window.setPalette(palette);
  };
  applyWindowTheme(options.dark);

  DataGridHandlers handlers;
  QPointer<QWidget> windowGuard(&window);
  handlers.onSelected = [status](std::optional<GridRow> row) {
    status->setText(row ? QStringLiteral("Selected rig %1").arg(row->value(QStringLiteral("rig_id")).textForm())
                        : QStringLiteral("Selection cleared"));
  };
  handlers.onRowSecondaryTap = [status](const GridSecondaryClick& click) {
    status->setText(QStringLiteral("Right click on rig %1 at %2, %3")
                        .arg(click.row.value(QStringLiteral("rig_id")).textForm())
                        .arg(click.windowPosition.x())
                        .arg(click.windowPosition.y()));
  };
  // The first match wins: rig 77 divides by both 7 and 11 and gets the green tint. Alpha 178 of
  // 255 is about 70 percent, and other rows get a fully transparent colour.
  handlers.rowColor = [](const GridRow& row) {
    // Every seventh rig tinted as if watch-listed, every eleventh as black-listed.
    const auto id = row.value(QStringLiteral("rig_id")).toInt();
    if (id % 7 == 0) return QColor(4, 127, 23, 178);
    if (id % 11 == 0) return QColor(255, 0, 0, 178);
    return QColor(Qt::transparent);
  };
  auto* grid = new DataGrid(grid_sample_rows::serverColumns(), {}, getGridConfig(options.dark), GridSelectionMode::Single,
                            handlers);
  grid->setSelectingMode(GridSelectingMode::Row);
  grid->setShowColumnFilter(true);
  // Filled once the window is up, as a page fills its grid.
  QTimer::singleShot(0, grid, [windowGuard, grid, options, status] { fill(windowGuard, grid, options, status); });
  layout->addWidget(grid, 1);
  // The window palette and the grid's config are separate, so both are switched to keep them in
  // the same theme.
  QObject::connect(darkBox, &QCheckBox::toggled, grid, [grid, applyWindowTheme](bool dark) {
    applyWindowTheme(dark);
    grid->setConfig(getGridConfig(dark));
  });
  QObject::connect(loadingBox, &QCheckBox::toggled, grid, [grid](bool on) { grid->setShowLoading(on); });

  window.show();
  return QApplication::exec();
}
