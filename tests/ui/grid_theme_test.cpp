/*
 * Switches the grid's configuration at run time and checks that only the look or the sizing
 * changes. State is set up through the grid's own calls, setConfig is applied, and rows, filters,
 * sort and layout are read back. Colours are judged from pixels of the painted view, so a theme
 * that reached the configuration but not the painting would be noticed.
 */
#include "support/grid_fixture.h"

#include <QLineEdit>

using grid_test::GridHarness;

namespace {

// Picks the view that holds the column, since frozen columns are painted by a view of their own.
// The pixel lies 10 px inside the cell's right edge.
QColor cellBackground(GridHarness& h, int row, const QString& field) {
  auto* view = h.grid->viewOfColumn(field);
  view->viewport()->repaint();
  const QImage image = view->viewport()->grab().toImage();
  const QRect rect = view->visualRect(h.grid->model()->index(row, h.grid->logicalIndex(field)));
  return image.pixelColor(rect.right() - 10, rect.center().y());
}

}  // namespace

TEST(GridTheme, SwitchingRecoloursWithoutLosingRowsFiltersSortOrLayout) {
  GridHarness h;
  h.grid->setFilters({{"cc", FilterType::Equals, "de"}, {GridFilterCondition::kAllColumns, FilterType::Contains, "0"}});
  h.grid->sortDescending("price");
  h.grid->freezeColumn("gpu", GridFrozen::Start);
  h.grid->setColumnWidth("cc", 150);
  h.grid->hideColumn("rented");
  h.grid->resetCurrentState();  // keyboard focus made the first cell current
  const auto filters = h.grid->filters();
  const QStringList rows = h.column("rig_id");
  ASSERT_EQ(rows, (QStringList{"1,004", "1,001"}));
  EXPECT_EQ(cellBackground(h, 1, "cc"), QColor(Qt::white));

  // The grid starts light, so the sequence covers both directions and a second switch to dark.
  for (const bool dark : {true, false, true}) {
    h.grid->setConfig(getGridConfig(dark));
    EXPECT_EQ(h.column("rig_id"), rows);
    EXPECT_EQ(h.grid->filters(), filters);
    EXPECT_EQ(h.grid->sortedColumn(), (GridSortState{"price", false}));
    EXPECT_EQ(h.visibleFields(), (QStringList{"gpu", "rig_id", "price", "cc"}));
    EXPECT_EQ(h.grid->columnWidth("cc"), 150);
    // Counts the rows hidden by the filters too: four in total, two shown.
    EXPECT_EQ(h.grid->totalRowCount(), 4u);
    EXPECT_EQ(h.header("cc")->filterEdit(h.grid->logicalIndex("cc"))->text(), QStringLiteral("= de")) << "an equals condition shows its kind";
    EXPECT_TRUE(h.grid->columnFilterVisible());
    EXPECT_EQ(cellBackground(h, 1, "cc"), dark ? QColor(17, 17, 17) : QColor(Qt::white));
    EXPECT_EQ(cellBackground(h, 1, "gpu"), dark ? QColor(17, 17, 17) : QColor(Qt::white)) << "frozen view too";
  }
}

TEST(GridTheme, CurrentRowUsesTheThemesActivatedColour) {
  GridHarness h(GridSelectionMode::Single, grid_test::sampleRows(), {}, true);
  h.clickCell(2, "gpu");
  EXPECT_EQ(cellBackground(h, 2, "cc"), QColor(49, 49, 49));
  h.grid->setConfig(getGridConfig(false));
  // The row is not clicked again: it stays current across the switch and takes the new theme's
  // highlight.
  EXPECT_EQ(cellBackground(h, 2, "cc"), QColor(220, 245, 255));
}

TEST(GridTheme, AConfigThatFitsColumnsToTheWidthOnlyChangesTheSizing) {
  GridHarness h;
  GridConfig config = getGridConfig(false);
  config.autoSizeColumns = true;
  h.grid->setConfig(config);
  QApplication::processEvents();
  auto* header = h.middle()->gridHeader();
  // Hidden sections are left out, as they take up no width.
  int total = 0;
  for (int c = 0; c < header->count(); ++c)
    if (!header->isSectionHidden(c)) total += header->sectionSize(c);
  EXPECT_NEAR(total, h.middle()->viewport()->width(), 5);
  EXPECT_EQ(h.grid->config().rowHeight, 25);
  h.grid->setConfig(getGridConfig(false));
  // Going back must also return the columns to sizes the user can drag.
  EXPECT_EQ(header->sectionResizeMode(0), QHeaderView::Interactive);
}
