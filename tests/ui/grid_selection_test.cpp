/*
 * Drives the data grid with simulated clicks and keys and checks that what its handlers reported
 * agrees with the state of the grid and its model. A GridHarness usually supplies the window and
 * four sample rows, rigs 1001 to 1004, and collects the reports in lists such as selected and
 * rightClicks. Those lists grow through a test, so the steps inside one test depend on each other
 * and cannot be reordered freely. Further tests cover row tints, the loading overlay, rows
 * prepared by a coroutine, and a grid destroyed while its own handler is still running.
 */
#include "support/grid_fixture.h"

#include "presentation/grid/loading_overlay.h"

#include <QAccessible>
#include <QEventLoop>
#include <QLabel>

using grid_test::GridHarness;

namespace {

// Gives the plain text form, "1002", without the thousands separator that shown cells carry
// ("1,002"), so expectations here and those on h.column() are written differently.
QString rig(const std::optional<GridRow>& row) { return row ? row->value("rig_id").textForm() : QStringLiteral("none"); }

// Keeps the order of the rows it is given, which lets a test check selection order as well as
// content.
QStringList rigs(const std::vector<GridRow>& rows) {
  QStringList out;
  for (const auto& r : rows) out << r.value("rig_id").textForm();
  return out;
}

}  // namespace

// Sorting compares the stored numbers, not the rounded text: 12.345 and 12.3456 both round to
// 12.35, yet rig 1003 still has to come before 1001.
TEST(GridSort, ClickingTheTitleCyclesAscendingDescendingAndNone) {
  GridHarness h;
  struct Step {
    std::optional<GridSortState> sort;
    QStringList rigs;
  };
  const Step steps[] = {
      {GridSortState{"price", true}, {"1,003", "1,001", "1,004", "1,002"}},  // 12.345 before 12.3456
      {GridSortState{"price", false}, {"1,002", "1,004", "1,001", "1,003"}},
      {std::nullopt, {"1,001", "1,002", "1,003", "1,004"}},
  };
  // The same grid is clicked each time, so step n shows the state after the nth click; the third
  // click brings back the item order.
  for (const auto& step : steps) {
    h.clickTitle("price");
    EXPECT_EQ(h.grid->sortedColumn(), step.sort);
    EXPECT_EQ(h.column("rig_id"), step.rigs);
  }
  // Another column starts again at ascending; a direct call sorts too.
  h.clickTitle("price");
  // The extra click on price left that column ascending; a sort direction carried over to the next
  // column would show as descending here.
  h.clickTitle("gpu");
  EXPECT_EQ(h.grid->sortedColumn(), (GridSortState{"gpu", true}));
  h.grid->sortDescending("rented");
  EXPECT_EQ(h.grid->sortedColumn(), (GridSortState{"rented", false}));
  EXPECT_EQ(h.column("rented"), (QStringList{"false", "false", "true", "true"}));  // item order true, false
}

// In single mode a row is reported only when the cell is already current, so selecting with the
// mouse takes two clicks and the first one must stay silent.
TEST(GridSingleSelect, ClickOnTheCurrentCellOrEnterSelectsAndEscapeReportsNoRow) {
  GridHarness h;
  h.clickCell(1, "gpu");
  EXPECT_TRUE(h.selected.empty()) << "the first click only makes the cell current";
  EXPECT_EQ(h.grid->currentRow(), 1);
  EXPECT_TRUE(h.grid->model()->index(1, 0).data(GridTableModel::IsCurrentRowRole).toBool());

  h.clickCell(1, "gpu");
  ASSERT_EQ(h.selected.size(), 1u);
  EXPECT_EQ(rig(h.selected[0]), QStringLiteral("1002"));
  EXPECT_EQ(h.selected[0]->value("price"), GridValue(1234.5));

  // Row 3 becomes current without a report, and Enter then selects it. The size check in between
  // separates the two effects.
  h.clickCell(3, "price");
  EXPECT_EQ(h.selected.size(), 1u);
  QTest::keyClick(h.middle(), Qt::Key_Return);
  ASSERT_EQ(h.selected.size(), 2u);
  EXPECT_EQ(rig(h.selected[1]), QStringLiteral("1004"));
  EXPECT_EQ(h.selected[1]->value("allowed_btc"), GridValue(true)) << "extra fields travel with the row";

  // Up moves the current cell from row 3 to row 2, rig 1003. Key_Enter is the keypad key, a
  // different code from Key_Return, and has to select as well.
  QTest::keyClick(h.middle(), Qt::Key_Up);
  QTest::keyClick(h.middle(), Qt::Key_Enter);
  ASSERT_EQ(h.selected.size(), 3u);
  EXPECT_EQ(rig(h.selected[2]), QStringLiteral("1003"));
  EXPECT_EQ(h.selected[2]->value("price"), GridValue(12.35)) << "number cells read rounded";

  // Escape does report, but with an empty optional, so a handler has to check for a row before
  // reading it.
  QTest::keyClick(h.middle(), Qt::Key_Escape);
  ASSERT_EQ(h.selected.size(), 4u);
  EXPECT_FALSE(h.selected[3].has_value());

  h.grid->resetCurrentState();
  EXPECT_EQ(h.grid->currentRow(), -1);
}

// In multi mode a plain click toggles a row just as Ctrl+click does. Rows 2, 0 and 3 are clicked
// in that order, so the list reads 1003, 1001, 1004 rather than following the grid.
TEST(GridMultiSelect, ClicksToggleShiftSelectsARangeAndTheListKeepsSelectionOrder) {
  GridHarness h(GridSelectionMode::Multi);
  h.clickCell(2, "gpu");
  h.clickCell(0, "gpu", Qt::ControlModifier);
  h.clickCell(3, "cc");
  EXPECT_EQ(rigs(h.grid->selectedRows()), (QStringList{"1003", "1001", "1004"}));
  h.clickCell(0, "gpu");  // toggles out
  EXPECT_EQ(rigs(h.grid->selectedRows()), (QStringList{"1003", "1004"}));
  EXPECT_EQ(rigs(h.selections.back()), (QStringList{"1003", "1004"}));
  EXPECT_TRUE(h.grid->model()->index(2, 0).data(GridTableModel::IsSelectedRole).toBool());
  EXPECT_FALSE(h.grid->model()->index(0, 0).data(GridTableModel::IsSelectedRole).toBool());

  // The current cell is on row 0 now; Shift+click on row 2 selects rows 0 to 2.
  h.clickCell(2, "price", Qt::ShiftModifier);
  // The range replaces the earlier selection: 1004 was selected and drops out. Row 0 stays current
  // as the fixed end of the range.
  EXPECT_EQ(rigs(h.grid->selectedRows()), (QStringList{"1001", "1002", "1003"}));
  EXPECT_EQ(h.grid->currentRow(), 0);

  // The selection is kept by row, not by position: sorting does not change it.
  h.grid->sortDescending("rig_id");
  EXPECT_EQ(rigs(h.grid->selectedRows()), (QStringList{"1001", "1002", "1003"}));
  // Model indexes count shown rows, so after the descending sort index 0 is rig 1004, which is not
  // selected, although the row shown there before the sort was.
  EXPECT_FALSE(h.grid->model()->index(0, 0).data(GridTableModel::IsSelectedRole).toBool());  // 1004 now first

  h.grid->resetCurrentState();
  EXPECT_TRUE(h.grid->selectedRows().empty());
  // The single-row handler stays silent in multi mode; changes arrive through selections instead.
  EXPECT_TRUE(h.selected.empty());
}

// The descending sort puts rig 1003 at shown row 1, where the unsorted grid has 1002, so a lookup
// that skipped the sort would report the wrong rig.
TEST(GridRightClick, ReportsTheRowAndThePointerInWindowCoordinates) {
  GridHarness h;
  h.grid->sortDescending("rig_id");
  const QPoint pos = h.cellPos(1, "cc");
  // Read before the click because focus alone may already have made a cell current; the test asks
  // only that the click leaves it unchanged.
  const int current = h.grid->currentRow();
  QTest::mouseClick(h.middle()->viewport(), Qt::RightButton, {}, pos);
  ASSERT_EQ(h.rightClicks.size(), 1u);
  EXPECT_EQ(h.rightClicks[0].row.value("rig_id").textForm(), QStringLiteral("1003"));
  EXPECT_EQ(h.rightClicks[0].shownRow, 1);
  EXPECT_EQ(h.rightClicks[0].windowPosition, h.middle()->viewport()->mapTo(&h.window, pos));
  EXPECT_TRUE(h.selected.empty());
  EXPECT_EQ(h.grid->currentRow(), current) << "a right click does not move the current cell";
}

// A callback returning transparent means no tint, which is why row 2 must come out as pure white.
TEST(GridRowColours, TheCallbackTintsRowsOverTheGridColour) {
  GridHarness h(GridSelectionMode::Single, grid_test::sampleRows(), [](const GridRow& row) {
    return row.value("rig_id").toInt() == 1002 ? QColor(255, 0, 0, 178) : QColor(Qt::transparent);
  });
  h.middle()->viewport()->repaint();
  const QImage image = h.middle()->viewport()->grab().toImage();
  const QRect tinted = h.middle()->visualRect(h.grid->model()->index(1, h.grid->logicalIndex("cc")));
  const QRect plain = h.middle()->visualRect(h.grid->model()->index(2, h.grid->logicalIndex("cc")));
  // Viewport coordinates are used directly as image pixels, which holds at a device pixel ratio of
  // 1.
  const QColor a = image.pixelColor(tinted.right() - 20, tinted.center().y());
  const QColor b = image.pixelColor(plain.right() - 20, plain.center().y());
  EXPECT_EQ(a.red(), 255);
  // Alpha 178 lets 255 - 178 = 77 parts of the white background through, so green reads about 77
  // while red stays at 255.
  EXPECT_NEAR(a.green(), 77, 2);  // red at 70 % over white
  EXPECT_EQ(b, QColor(Qt::white));

  // Changed lists show after a refresh.
  h.grid->refreshRowColours();
  // A transparent answer is given out as an invalid value, not as a transparent colour.
  EXPECT_FALSE(h.grid->model()->index(0, 0).data(GridTableModel::RowColourRole).isValid());
}

TEST(GridLoading, TheOverlayReadsLoadingWhileOn) {
  GridHarness h;
  auto* overlay = h.grid->loadingOverlay();
  EXPECT_FALSE(overlay->isVisible());
  h.grid->setShowLoading(true);
  EXPECT_TRUE(overlay->isVisible());
  EXPECT_EQ(overlay->text(), QStringLiteral("Loading"));
  EXPECT_EQ(overlay->accessibleName(), QStringLiteral("Loading"));
  // The overlay has to cover the whole grid, titles included, not just the rows.
  EXPECT_EQ(overlay->geometry(), h.grid->rect());
  h.grid->setShowLoading(false);
  EXPECT_FALSE(overlay->isVisible());
}

// Rows are prepared apart from the grid and handed over as a finished GridStore, so the event loop
// can keep running during the work.
TEST(GridRows, PreparedInSlicesAppendedAndClearedThroughTheHandle) {
  GridHarness h(GridSelectionMode::Single, {});
  std::vector<GridRow> rows;
  for (int i = 0; i < 3000; ++i) rows.push_back({{"rig_id", i}, {"price", i * 0.125}, {"gpu", QString("g%1").arg(i % 7)}});
  std::optional<GridStore> prepared;
  // The zero-interval timer fires on passes of the event loop. Had the preparation finished in one
  // block, the wait would end at once and turns would still be 0.
  int turns = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++turns; });
  ticker.start(0);
  auto task = DataGrid::prepareRows(grid_test::sampleColumns(), rows, std::chrono::milliseconds(0));
  QCoro::connect(std::move(task), &h.window, [&](GridStore store) { prepared = std::move(store); });
  ASSERT_TRUE(QTest::qWaitFor([&] { return prepared.has_value(); }, 5000));
  EXPECT_GT(turns, 1) << "the event loop ran while rows were prepared";
  h.grid->appendRows(std::move(*prepared));
  EXPECT_EQ(h.grid->shownRowCount(), 3000);
  h.grid->appendRows(grid_test::sampleRows());
  EXPECT_EQ(h.grid->shownRowCount(), 3004);
  // Appended rows follow the 3,000 prepared ones, so shown row 3001 is the second sample row.
  EXPECT_EQ(h.grid->shownRow(3001).value("gpu"), GridValue("RTX 4090"));
  // Row 9 holds 9 * 0.125 = 1.125, which binary floating point stores exactly, so this is a true
  // tie; rounding half to even would give 1.12.
  EXPECT_EQ(h.grid->shownRow(9).value("price"), GridValue(1.13));  // 1.125 rounded half away from zero

  h.grid->setFilters({{"gpu", FilterType::Equals, "g3"}});
  h.grid->clearRows();
  EXPECT_EQ(h.grid->shownRowCount(), 0);
  h.grid->appendRows(grid_test::sampleRows());
  // No sample row has the gpu "g3", so the condition that outlived clearRows hides all four until
  // the filters are emptied.
  EXPECT_EQ(h.grid->shownRowCount(), 0) << "the conditions stay and apply to new rows";
  h.grid->setFilters({});
  EXPECT_EQ(h.grid->shownRowCount(), 4);
}

TEST(GridAccessibility, CellsAndTitlesAreExposed) {
  GridHarness h;
  QAccessibleInterface* table = QAccessible::queryAccessibleInterface(h.middle());
  ASSERT_NE(table, nullptr);
  auto* tableInterface = table->tableInterface();
  ASSERT_NE(tableInterface, nullptr);
  EXPECT_EQ(tableInterface->rowCount(), 4);
  QAccessibleInterface* cell = tableInterface->cellAt(1, h.grid->logicalIndex("price"));
  ASSERT_NE(cell, nullptr);
  // Assistive tools get the text as shown, with separator, and not the raw number 1234.5.
  EXPECT_EQ(cell->text(QAccessible::Name), QStringLiteral("1,234.5"));
}

// The harness sits on the heap so that it can be destroyed between starting the preparation and
// waiting for its result.
TEST(GridLifetime, RowsPreparedWhileTheGridIsLeftNeedNoGrid) {
  auto h = std::make_unique<GridHarness>();
  // The columns are copied before anything waits, so the grid may go away meanwhile.
  auto task = DataGrid::prepareRows(h->grid->allColumns(), grid_test::sampleRows());
  h.reset();  // the page is left while rows are prepared
  std::optional<GridStore> prepared;
  // The context object is qApp because the harness window is already gone; a destroyed context
  // could not receive the result.
  QCoro::connect(std::move(task), qApp, [&](GridStore store) { prepared = std::move(store); });
  ASSERT_TRUE(QTest::qWaitFor([&] { return prepared.has_value(); }, 2000));
  EXPECT_EQ(prepared->rowCount(), grid_test::sampleRows().size());
}

TEST(GridLifetime, AScreenMayDiscardTheGridWhileItsSelectionHandlerWaits) {
  // Every handler a gesture calls may open a modal dialog, whose own loop lets the page, grid
  // included, be rebuilt before the handler returns.
  enum class Gesture { ClickOnCurrent, Enter, Escape, RightClick };
  for (const Gesture gesture : {Gesture::ClickOnCurrent, Gesture::Enter, Gesture::Escape, Gesture::RightClick}) {
    // The window owns the grid as its parent, so resetting this pointer destroys the grid and its
    // views too.
    auto window = std::make_unique<QWidget>();
    window->resize(800, 300);
    QPointer<DataGrid> grid;
    int handled = 0;
    // Captures worth reading after the loop: a handler run from freed memory reads garbage.
    const QString expected = QStringLiteral("the handler's own state");
    // The string is captured by value so that it lives inside the handler object itself; window
    // and handled are references to locals that outlast the gesture.
    const auto waitInDialog = [&window, &handled, expected] {
      // The timer fires inside the dialog loop below, so the grid is destroyed while its handler
      // is still on the call stack. The loop then ends after 30 ms and control returns into the
      // grid's own event code.
      QTimer::singleShot(0, [&window] { window.reset(); });
      QEventLoop dialog;
      QTimer::singleShot(30, &dialog, &QEventLoop::quit);
      dialog.exec();
      if (expected == QStringLiteral("the handler's own state")) ++handled;
    };
    DataGridHandlers handlers;
    handlers.onSelected = [waitInDialog](std::optional<GridRow>) { waitInDialog(); };
    handlers.onRowSecondaryTap = [waitInDialog](const GridSecondaryClick&) { waitInDialog(); };
    grid = new DataGrid(grid_test::sampleColumns(), grid_test::sampleRows(), getGridConfig(false), GridSelectionMode::Single,
                        handlers, window.get());
    grid->resize(800, 300);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    auto* view = grid->view(GridFrozen::None);
    const QPoint pos = view->visualRect(grid->model()->index(1, 1)).center();
    // This first click only moves the current cell and reports nothing, so handled is still 0 when
    // the gesture under test begins.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, pos);  // the cell becomes current
    // The guarded pointer turns null along with the view, which lets the code after the press tell
    // whether a release can still be sent.
    QPointer<QWidget> viewport = view->viewport();
    switch (gesture) {
      case Gesture::ClickOnCurrent:
        // The second press selects; the release only follows if the view is still there.
        grid_test::mouse(viewport, QEvent::MouseButtonPress, pos, Qt::LeftButton, Qt::LeftButton);
        if (viewport) grid_test::mouse(viewport, QEvent::MouseButtonRelease, pos, Qt::LeftButton, Qt::NoButton);
        break;
      case Gesture::Enter:
        // Only the press is sent, since a key release would go to a view that the handler has
        // already destroyed.
        QTest::keyPress(view, Qt::Key_Return);
        break;
      case Gesture::Escape:
        QTest::keyPress(view, Qt::Key_Escape);
        break;
      case Gesture::RightClick:
        grid_test::mouse(viewport, QEvent::MouseButtonPress, pos, Qt::RightButton, Qt::RightButton);
        break;
    }
    EXPECT_EQ(handled, 1) << static_cast<int>(gesture);
    EXPECT_TRUE(grid.isNull()) << static_cast<int>(gesture);
  }
}

TEST(GridRowColours, TheCurrentRowBlendsWithTheTintInsteadOfHidingIt) {
  for (const bool dark : {false, true}) {
    const QColor green(4, 127, 23, 178);
    GridHarness h(GridSelectionMode::Single, grid_test::sampleRows(), [green](const GridRow& row) {
      return row.value("rig_id").toInt() == 1002 ? green : QColor(Qt::transparent);
    }, dark);
    const auto pixel = [&](int row) {
      h.middle()->viewport()->repaint();
      const QImage image = h.middle()->viewport()->grab().toImage();
      const QRect cell = h.middle()->visualRect(h.grid->model()->index(row, h.grid->logicalIndex("cc")));
      return image.pixelColor(cell.right() - 20, cell.center().y());
    };
    // Taken before the click, while row 1 has its tint but is not current, as the reference for
    // the blended colour.
    const QColor tintOnly = pixel(1);
    h.clickCell(1, "gpu");
    const QColor current = pixel(1);
    EXPECT_NE(current, tintOnly) << "the current row is still told apart (dark " << dark << ")";
    EXPECT_NE(current, h.grid->config().activatedColor) << "the tint still shows (dark " << dark << ")";
    // Both margins are needed: the light theme's plain highlight (220, 245, 255) has green 25
    // above red and would pass this check, but its green lies below its blue and fails the next
    // one.
    EXPECT_GT(current.green(), current.red() + 20) << "still green (dark " << dark << ")";
    EXPECT_GT(current.green(), current.blue() + 10) << "still green (dark " << dark << ")";
    // An untinted current row keeps the plain highlight.
    h.clickCell(2, "gpu");
    EXPECT_EQ(pixel(2), h.grid->config().activatedColor);
  }
}
