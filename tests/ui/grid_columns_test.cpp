/*
 * Drives a DataGrid through its column menu, its header and its own column calls, then checks the
 * order, widths and visibility that result. The tests act on columns by field name and read the
 * order back through visibleFields(), which lists start-frozen columns first, then the scrolling
 * ones, then the end-frozen ones. The expected lists build on the starting order rig_id, gpu,
 * price, rented, cc and on a starting width of 200 pixels. The last two tests check a painted
 * pixel and the tooltip text instead.
 */
#include "support/grid_fixture.h"

#include "presentation/grid/set_columns_popup.h"

#include <QTextDocument>
#include <QTreeWidget>

using grid_test::GridHarness;
using grid_test::mouse;

TEST(GridColumnMenu, ShowsItsTextsAndFreezeItemsFollowTheColumnState) {
  GridHarness h;
  QMenu* menu = h.openMenu("gpu");
  ASSERT_NE(menu, nullptr);
  QStringList texts;
  for (auto* a : menu->actions())
    if (!a->isSeparator()) texts << a->text();
  EXPECT_EQ(texts, (QStringList{"Freeze to start", "Freeze to end", "Auto fit", "Hide column", "Set columns", "Set filter",
                                "Reset filter", "Copy", "Export CSV\u2026"}));
  menu->close();

  h.chooseFromMenu("price", "Freeze to start");
  EXPECT_EQ(h.grid->frozen("price"), GridFrozen::Start);
  EXPECT_EQ(h.grid->viewOfColumn("price"), h.grid->view(GridFrozen::Start));
  EXPECT_TRUE(h.grid->view(GridFrozen::Start)->isVisible());
  EXPECT_EQ(h.visibleFields(), (QStringList{"price", "rig_id", "gpu", "rented", "cc"}));
  // The frozen view is exactly as wide as the single 200 pixel column it holds.
  EXPECT_EQ(h.grid->view(GridFrozen::Start)->width(), 200);

  h.chooseFromMenu("rig_id", "Freeze to end");
  EXPECT_EQ(h.visibleFields(), (QStringList{"price", "gpu", "rented", "cc", "rig_id"}));
  EXPECT_TRUE(h.grid->view(GridFrozen::End)->isVisible());
  // The frozen views show their rows in line with the middle one.
  EXPECT_EQ(h.cellPos(2, "rig_id").y(), h.cellPos(2, "gpu").y());
  // Cells are still addressed by field once their column sits in another view, and the text is the
  // display form, with the thousands separator.
  EXPECT_EQ(h.grid->cellText(1, "rig_id"), QStringLiteral("1,002"));

  // A frozen column's menu swaps the freeze entries for "Unfreeze", so the menu has to be opened
  // again to see the new state.
  menu = h.openMenu("price");
  ASSERT_NE(menu, nullptr);
  EXPECT_NE(GridHarness::action(menu, "Unfreeze"), nullptr);
  EXPECT_EQ(GridHarness::action(menu, "Freeze to start"), nullptr);
  menu->close();
  h.chooseFromMenu("price", "Unfreeze");
  h.chooseFromMenu("rig_id", "Unfreeze");
  EXPECT_EQ(h.grid->frozen("price"), GridFrozen::None);
  // A frozen view is hidden again as soon as its last column leaves it. The order after unfreezing
  // has its own test further down, so only the number of columns is checked here.
  EXPECT_FALSE(h.grid->view(GridFrozen::Start)->isVisible());
  EXPECT_FALSE(h.grid->view(GridFrozen::End)->isVisible());
  EXPECT_EQ(h.visibleFields().size(), 5);
}

TEST(GridColumnMenu, OpensFromTheKeyboardForTheCurrentColumn) {
  GridHarness h;
  // The click makes "cc" the current column. The menu key carries no position over a title, so the
  // current cell decides which column the menu acts on.
  h.clickCell(1, "cc");
  QTest::keyClick(h.middle(), Qt::Key_Menu);
  QMenu* menu = h.grid->columnMenu();
  ASSERT_NE(menu, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
  // Nothing is highlighted when the menu opens, so the first Down lands on the first entry and the
  // second Down on the one after it.
  QTest::keyClick(menu, Qt::Key_Down);  // "Freeze to start"
  QTest::keyClick(menu, Qt::Key_Down);  // "Freeze to end"
  QTest::keyClick(menu, Qt::Key_Return);
  EXPECT_EQ(h.grid->frozen("cc"), GridFrozen::End);
}

TEST(GridColumnMenu, HideColumnThenShowItAgainThroughSetColumns) {
  GridHarness h;
  h.chooseFromMenu("gpu", "Hide column");
  EXPECT_EQ(h.visibleFields(), (QStringList{"rig_id", "price", "rented", "cc"}));
  EXPECT_TRUE(h.grid->isColumnHidden("gpu"));

  h.chooseFromMenu("cc", "Set columns");
  SetColumnsPopup* popup = h.grid->setColumnsPopup();
  ASSERT_NE(popup, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(popup));
  QTreeWidget* list = popup->list();
  EXPECT_EQ(list->headerItem()->text(0), QStringLiteral("Column title"));
  // The list holds hidden columns too, in grid order, which is why "GPU" is still item 1 although
  // the grid shows four columns.
  ASSERT_EQ(list->topLevelItemCount(), 5);
  QTreeWidgetItem* gpu = list->topLevelItem(1);
  EXPECT_EQ(gpu->text(0), QStringLiteral("GPU"));
  EXPECT_EQ(gpu->checkState(0), Qt::Unchecked);
  EXPECT_EQ(list->topLevelItem(0)->checkState(0), Qt::Checked);

  // Click the check box of "GPU".
  const QRect itemRect = list->visualItemRect(gpu);
  // Where the check box sits inside the row depends on the style. If 12 pixels from the left
  // misses it, the click still makes the row current, and the Space key on the next line toggles
  // it instead.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(itemRect.left() + 12, itemRect.center().y()));
  if (gpu->checkState(0) != Qt::Checked) QTest::keyClick(list, Qt::Key_Space);
  EXPECT_EQ(gpu->checkState(0), Qt::Checked);
  EXPECT_EQ(h.visibleFields(), (QStringList{"rig_id", "gpu", "price", "rented", "cc"}));
  // A change of the check state made from code reaches the grid at once as well; there is no
  // separate step to apply it.
  gpu->setCheckState(0, Qt::Unchecked);
  EXPECT_TRUE(h.grid->isColumnHidden("gpu"));
}

TEST(GridColumns, MoveByDraggingTheTitleAndResizeByTheEdge) {
  GridHarness h;
  auto* header = h.header("cc");
  QWidget* viewport = header->viewport();
  const QPoint from = h.titlePos("cc");
  // The drop point is inside the "gpu" title, 20 being the offset handed to titlePos.
  const QPoint to = h.titlePos("gpu", 20);
  mouse(viewport, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
  for (int step = 1; step <= 10; ++step) {
    // The product is taken before the division, so step 10 gives exactly `to`, and the release
    // below happens where the last move ended.
    const QPoint at = from + (to - from) * step / 10;
    // As in real Qt move events, the button argument is NoButton and the held button appears only
    // in the buttons state.
    mouse(viewport, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
  }
  EXPECT_EQ(header->dragTarget(), h.grid->logicalIndex("gpu")) << "the column under the pointer is tinted";
  mouse(viewport, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
  QApplication::processEvents();
  // The release must clear the drag target, or the tint would stay on the title after the drop.
  EXPECT_EQ(header->dragTarget(), -1);
  // "cc" takes the place of "gpu", and the columns from there on shift one place to the right.
  EXPECT_EQ(h.visibleFields(), (QStringList{"rig_id", "cc", "gpu", "price", "rented"}));
  EXPECT_FALSE(h.grid->sortedColumn().has_value()) << "a drag is not a click";

  // Drag the right edge of "GPU" 60 pixels to the right.
  const int logical = h.grid->logicalIndex("gpu");
  // The last pixel that still belongs to the section: one that starts at 400 and is 200 wide ends
  // at 599. The y of 12 used below lies in the title, above the filter field.
  const int edge = header->sectionViewportPosition(logical) + header->sectionSize(logical) - 1;
  mouse(viewport, QEvent::MouseButtonPress, {edge, 12}, Qt::LeftButton, Qt::LeftButton);
  mouse(viewport, QEvent::MouseMove, {edge + 30, 12}, Qt::NoButton, Qt::LeftButton);
  mouse(viewport, QEvent::MouseMove, {edge + 60, 12}, Qt::NoButton, Qt::LeftButton);
  mouse(viewport, QEvent::MouseButtonRelease, {edge + 60, 12}, Qt::LeftButton, Qt::NoButton);
  // The width grows by the whole distance dragged, 200 + 60, while "cc" to its left keeps its own.
  // Pressing on the edge must not sort the column either.
  EXPECT_EQ(h.grid->columnWidth("gpu"), 260);
  EXPECT_EQ(h.grid->columnWidth("cc"), 200);
  EXPECT_FALSE(h.grid->sortedColumn().has_value());
  // The filter field follows its column.
  auto* edit = header->filterEdit(logical);
  // The field is 4 pixels narrower than its column.
  EXPECT_EQ(edit->width(), 260 - 4);
}

TEST(GridColumns, StateHandleMovesHidesAndSizesColumns) {
  GridHarness h;
  // The moved column takes the target's place in either direction. Going left it ends up before
  // the target, and going right, as in the next move, after it.
  EXPECT_TRUE(h.grid->moveColumn("cc", "rig_id"));
  EXPECT_EQ(h.visibleFields(), (QStringList{"cc", "rig_id", "gpu", "price", "rented"}));
  EXPECT_TRUE(h.grid->moveColumn("cc", "rented"));
  EXPECT_EQ(h.visibleFields(), (QStringList{"rig_id", "gpu", "price", "rented", "cc"}));
  // An unknown field is refused with false rather than moving anything.
  EXPECT_FALSE(h.grid->moveColumn("nope", "cc"));

  for (const char* field : {"gpu", "price"}) h.grid->hideColumn(field);
  EXPECT_EQ(h.visibleFields(), (QStringList{"rig_id", "rented", "cc"}));
  // Hidden columns keep their places when the visible ones move around them.
  EXPECT_TRUE(h.grid->moveColumn("cc", "rig_id"));
  for (const char* field : {"gpu", "price"}) h.grid->hideColumn(field, false);
  // With "gpu" and "price" hidden, the visible columns hold places 0, 3 and 4. The move deals cc,
  // rig_id, rented out to those places, so the hidden pair comes back at 1 and 2. Simply inserting
  // "cc" in front would have given cc, rig_id, gpu, price, rented.
  EXPECT_EQ(h.visibleFields(), (QStringList{"cc", "gpu", "price", "rig_id", "rented"}));

  // A width below the minimum is raised to 80, not rejected.
  h.grid->setColumnWidth("price", 40);
  EXPECT_EQ(h.grid->columnWidth("price"), 80) << "minimum width";
  h.grid->setColumnWidth("price", 333);
  EXPECT_EQ(h.grid->columnWidth("price"), 333);
  // -1 stands for an unknown field, so it cannot be mistaken for a width.
  EXPECT_EQ(h.grid->columnWidth("nope"), -1);
  EXPECT_EQ(h.grid->visibleColumns()[2].width, 333);

  // The fitted width depends on the font, so only a range is checked: at least the minimum of 80,
  // and below the starting 200 because the country codes are short.
  h.chooseFromMenu("cc", "Auto fit");
  EXPECT_GE(h.grid->columnWidth("cc"), 80);
  EXPECT_LT(h.grid->columnWidth("cc"), 200);
}

TEST(GridColumns, TheLastVisibleColumnCannotBeHidden) {
  GridHarness h;
  // Untick every column the pop-up lets the user untick.
  h.chooseFromMenu("gpu", "Set columns");
  SetColumnsPopup* popup = h.grid->setColumnsPopup();
  ASSERT_NE(popup, nullptr);
  QTreeWidget* list = popup->list();
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = list->topLevelItem(i);
    // The flags are read afresh for each item, because unticking one can change another. After the
    // first four are unticked, "cc" is the last one left and loses its check flag before the loop
    // reaches it.
    if ((item->flags() & Qt::ItemIsUserCheckable) && (item->flags() & Qt::ItemIsEnabled)) item->setCheckState(0, Qt::Unchecked);
  }
  EXPECT_EQ(h.visibleFields().join(' ').toStdString(), "cc") << "the last ticked column stays";
  EXPECT_EQ(list->topLevelItem(4)->checkState(0), Qt::Checked);
  EXPECT_FALSE(list->topLevelItem(4)->flags() & Qt::ItemIsUserCheckable);
  popup->close();

  // Neither the column menu nor a direct call hides it.
  QMenu* menu = h.openMenu("cc");
  ASSERT_NE(menu, nullptr);
  QAction* hide = GridHarness::action(menu, "Hide column");
  ASSERT_NE(hide, nullptr);
  EXPECT_FALSE(hide->isEnabled());
  menu->close();
  // The call is ignored rather than leaving the grid without columns.
  h.grid->hideColumn("cc");
  EXPECT_EQ(h.visibleFields().join(' ').toStdString(), "cc");

  // Once another column is back, either may go again.
  h.grid->hideColumn("gpu", false);
  // The order matters: "gpu" has to be visible again before "cc" may be hidden.
  h.grid->hideColumn("cc");
  EXPECT_EQ(h.visibleFields().join(' ').toStdString(), "gpu");
}

TEST(GridColumns, UnfreezeReturnsTheColumnToWhereItStood) {
  const QStringList start = {"rig_id", "gpu", "price", "rented", "cc"};
  struct Step {
    const char* field;
    const char* item;
  };
  // The steps run in order on one grid, and `expected` is the visible order after the last of
  // them.
  struct Case {
    const char* name;
    std::vector<Step> steps;
    QStringList expected;
  };
  const Case cases[] = {
      {"to start and back", {{"price", "Freeze to start"}, {"price", "Unfreeze"}}, start},
      {"to end and back", {{"gpu", "Freeze to end"}, {"gpu", "Unfreeze"}}, start},
      {"first column to end and back", {{"rig_id", "Freeze to end"}, {"rig_id", "Unfreeze"}}, start},
      {"last column to start and back", {{"cc", "Freeze to start"}, {"cc", "Unfreeze"}}, start},
      {"neighbours frozen, unfrozen in the same order",
       {{"gpu", "Freeze to end"}, {"price", "Freeze to end"}, {"gpu", "Unfreeze"}, {"price", "Unfreeze"}},
       start},
      {"neighbours frozen, unfrozen the other way round",
       {{"gpu", "Freeze to start"}, {"price", "Freeze to start"}, {"price", "Unfreeze"}, {"gpu", "Unfreeze"}},
       start},
      {"one column frozen at each end", {{"gpu", "Freeze to start"}, {"rented", "Freeze to end"}, {"rented", "Unfreeze"}},
       {"gpu", "rig_id", "price", "rented", "cc"}},
  };
  for (const auto& c : cases) {
    // A new grid for each case, so that no remembered place carries over from the one before.
    GridHarness h;
    for (const auto& step : c.steps) h.chooseFromMenu(step.field, step.item);
    // In the last case "rented" returns to its place before "cc" while "gpu" stays frozen at the
    // front. In the neighbour cases a column is unfrozen while the one next to it is still away,
    // so its place cannot be found from that neighbour alone.
    EXPECT_EQ(h.visibleFields().join(' ').toStdString(), c.expected.join(' ').toStdString()) << c.name;
  }
}

TEST(GridLook, AFrozenPartIsSetOffFromTheScrollingOneByARule) {
  for (const GridFrozen where : {GridFrozen::Start, GridFrozen::End}) {
    GridHarness h;
    h.chooseFromMenu("price", where == GridFrozen::Start ? "Freeze to start" : "Freeze to end");
    // Lets the new layout settle before the picture is taken.
    QApplication::processEvents();
    const QImage shot = h.grid->grab().toImage();
    // QRect::right() is the last column inside the rectangle, so right() + 1 is the first one
    // outside: a view at 0 that is 200 wide has right() 199, and pixel 200 is examined.
    const QRect frozen = h.grid->view(where)->geometry();
    // The column just outside the frozen view, at the height of the second row.
    const int x = where == GridFrozen::Start ? frozen.right() + 1 : frozen.left() - 1;
    // cellPos is relative to the viewport, which starts below the header, so the viewport's own
    // offset is added to reach grid coordinates.
    const int y = frozen.top() + h.cellPos(1, "price").y() + h.grid->view(where)->viewport()->y();
    EXPECT_EQ(QColor(shot.pixel(x, y)), getGridConfig(false).gridBorderColor) << (where == GridFrozen::Start ? "start" : "end");
  }
}

// A cell's tooltip shows a server's text as it is: Qt draws a tooltip that looks like markup as
// markup (pictures, links, layout).
TEST(GridCells, TooltipsShowTextsFromOutsideAsTheyAre) {
  auto rows = grid_test::sampleRows();
  const QString hostile = QStringLiteral("<img src=\"https://example.invalid/x.png\"><b>RTX</b>");
  rows[0].set("gpu", GridValue(hostile));
  grid_test::GridHarness h(GridSelectionMode::Single, rows);
  auto* model = h.grid->model();
  // Column 1 is "gpu" in the starting order.
  const QString tip = model->data(model->index(0, 1), Qt::ToolTipRole).toString();
  QTextDocument shown;
  // Reads the tooltip as rich text, as Qt would. The plain text that comes out equals the original
  // only if the tags were escaped; otherwise the picture and the bold tag would be consumed as
  // markup.
  shown.setHtml(tip);
  EXPECT_EQ(shown.toPlainText(), hostile) << tip.toStdString();
  EXPECT_EQ(model->data(model->index(1, 1), Qt::ToolTipRole).toString(), "RTX 4090") << "plain texts stay plain";
}
