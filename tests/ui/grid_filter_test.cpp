/*
 * Checks that filter conditions give the same result whichever way they arrive: typed into the row
 * under the titles, built in the pop-up, picked from a drop-down or set from code. In each case
 * the conditions end up in the grid's filters(), and the tests compare that list, the rows still
 * shown and what the header and the line under the grid say about them. Typed text takes effect
 * after a pause, so those tests wait; pop-up edits and setFilters() are checked at once. Most
 * tests use the harness's four sample rows, rigs 1,001 to 1,004.
 */
#include "support/grid_fixture.h"
#include "support/qt_wait.h"

#include "presentation/grid/filter_popup.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>

using grid_test::GridHarness;

namespace {

// The ids of the rows still shown, in their display form, hence "1,001" and not 1001.
QStringList rigIds(const GridHarness& h) { return h.column("rig_id"); }

// The editors of one condition in the pop-up. The table owns them, so the pointers are good only
// while that row exists.
struct PopupRow {
  QComboBox* column;
  QComboBox* kind;
  QLineEdit* value;
};

// The third cell holds a container with the value field and the remove button, so the field is
// looked up as a child instead of being the cell widget itself.
PopupRow popupRow(FilterPopup* popup, int row) {
  auto* table = popup->table();
  return {qobject_cast<QComboBox*>(table->cellWidget(row, 0)), qobject_cast<QComboBox*>(table->cellWidget(row, 1)),
          table->cellWidget(row, 2)->findChild<QLineEdit*>()};
}

// The column and kind are set before the value, so the grid may briefly filter by the new kind
// with the old value; only the state after the last key counts. A text missing from a list gives
// index -1, which leaves that box without a choice.
void setRow(const PopupRow& row, const QString& columnText, const QString& kindText, const QString& value) {
  row.column->setCurrentIndex(row.column->findText(columnText));
  row.kind->setCurrentIndex(row.kind->findText(kindText));
  row.value->setFocus();
  row.value->selectAll();
  // Typing replaces the selected text, but an empty string would send no key at all and leave the
  // old value, so it is deleted explicitly.
  if (value.isEmpty()) QTest::keyClick(row.value, Qt::Key_Backspace);
  else QTest::keyClicks(row.value, value);
}

}  // namespace

TEST(GridFilterRow, TypingFiltersTheColumnByContainsOnceTheUserPauses) {
  GridHarness h;
  QLineEdit* edit = h.header("gpu")->filterEdit(h.grid->logicalIndex("gpu"));
  ASSERT_NE(edit, nullptr);
  ASSERT_TRUE(edit->isVisible());
  EXPECT_EQ(edit->accessibleName(), QStringLiteral("GPU"));
  // A title of 25 pixels with the 30 pixel filter row below it.
  EXPECT_EQ(h.header("gpu")->height(), 25 + 30);

  QElapsedTimer clock;
  edit->setFocus();
  QTest::keyClicks(edit, "rt");
  // Half the pause. When the check below runs, about 350 ms have passed since "rt" but only 200
  // since "x", so a timer that was not restarted would already have filtered.
  QTest::qWait(150);
  QTest::keyClicks(edit, "x");  // restarts the pause
  clock.start();
  QTest::qWait(200);
  EXPECT_EQ(h.grid->shownRowCount(), 4) << "applied before 300 ms without a key";
  ASSERT_TRUE(QTest::qWaitFor([&] { return h.grid->shownRowCount() == 2; }, 1000));
  EXPECT_GE(clock.elapsed(), 300);
  // Upper and lower case do not matter: "rtx" finds RTX 3070 and RTX 4090. The condition itself
  // keeps the text as typed.
  EXPECT_EQ(rigIds(h), (QStringList{"1,001", "1,002"}));
  ASSERT_EQ(h.grid->filters().size(), 1u);
  EXPECT_EQ(h.grid->filters()[0], (GridFilterCondition{"gpu", FilterType::Contains, "rtx"}));

  // A number column filters by its display form too.
  QLineEdit* price = h.header("price")->filterEdit(h.grid->logicalIndex("price"));
  price->setFocus();
  QTest::keyClicks(price, "1,234");
  // The "rtx" condition still holds, so the row must meet both. Rig 1,002 shows 1,234.5 and
  // matches with the comma as typed.
  ASSERT_TRUE(QTest::qWaitFor([&] { return h.grid->shownRowCount() == 1; }, 1000));
  EXPECT_EQ(rigIds(h), QStringList{"1,002"});

  // Emptying the fields removes their conditions.
  for (auto* e : {edit, price}) {
    e->setFocus();
    // Selecting everything lets one Backspace empty the field.
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Backspace);
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return h.grid->shownRowCount() == 4; }, 1000));
  EXPECT_TRUE(h.grid->filters().empty());
}

TEST(GridFilterPopup, EachKindOnNumberAndTextColumns) {
  GridHarness h;
  h.chooseFromMenu("price", "Set filter");
  FilterPopup* popup = h.grid->filterPopup();
  ASSERT_NE(popup, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(popup));
  auto* table = popup->table();
  EXPECT_EQ(table->horizontalHeaderItem(0)->text(), QStringLiteral("Column"));
  EXPECT_EQ(table->horizontalHeaderItem(1)->text(), QStringLiteral("Type"));
  EXPECT_EQ(table->horizontalHeaderItem(2)->text(), QStringLiteral("Value"));
  ASSERT_EQ(table->rowCount(), 1);
  // This row is reused for all the cases below. It stays valid until the first row is removed near
  // the end.
  const PopupRow row = popupRow(popup, 0);
  EXPECT_EQ(row.column->currentText(), QStringLiteral("Price"));  // opened from that column
  EXPECT_EQ(row.column->itemText(0), QStringLiteral("All columns"));
  QStringList kinds;
  for (int i = 0; i < row.kind->count(); ++i) kinds << row.kind->itemText(i);
  EXPECT_EQ(kinds, (QStringList{"Contains", "Equals", "Starts with", "Ends with", "Greater than", "Greater than or equal to",
                                "Less than", "Less than or equal to"}));

  // Contains, equals, starts with and ends with work on the display text, without regard to case.
  // The ordering kinds compare numbers in a number column: 1,234.5 is above 99, although as text
  // "1" sorts before "9". Text columns are ordered by text, so against "RTX" only A100 is less;
  // the longer RTX names and "RX 6800" come after it.
  struct Case {
    const char* column;
    const char* kind;
    const char* value;
    QStringList rigs;
  };
  const Case cases[] = {
      {"Price", "Contains", "12.3", {"1,001", "1,003"}},
      {"Price", "Equals", "12.35", {"1,001", "1,003"}},  // 12.3456 and 12.345 both show 12.35
      {"Price", "Starts with", "1,2", {"1,002"}},
      {"Price", "Ends with", "4.5", {"1,002"}},
      {"Price", "Greater than", "99", {"1,002"}},
      {"Price", "Greater than or equal to", "99", {"1,002", "1,004"}},
      {"Price", "Less than", "99", {"1,001", "1,003"}},
      {"Price", "Less than or equal to", "12.35", {"1,001", "1,003"}},
      {"GPU", "Contains", "rtx", {"1,001", "1,002"}},
      {"GPU", "Equals", "a100", {"1,004"}},
      {"GPU", "Starts with", "rx", {"1,003"}},
      {"GPU", "Ends with", "90", {"1,002"}},
      {"GPU", "Greater than", "RTX 3070", {"1,002", "1,003"}},  // "RX" > "RT" by code unit
      {"GPU", "Greater than or equal to", "RTX 3070", {"1,001", "1,002", "1,003"}},
      {"GPU", "Less than", "RTX", {"1,004"}},
      {"GPU", "Less than or equal to", "A100", {"1,004"}},
      {"All columns", "Contains", "de", {"1,001", "1,004"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.column) + " " + c.kind + " " + c.value);
    setRow(row, c.column, c.kind, c.value);
    // No waiting here: the pop-up applies each change straight away, unlike the filter row.
    EXPECT_EQ(rigIds(h), c.rigs);
  }
  // The last case chose "All columns", which is stored as a special column value and not as a
  // field name.
  EXPECT_EQ(h.grid->filters()[0].column, GridFilterCondition::kAllColumns);

  // Several conditions must all hold.
  auto* add = popup->findChild<QPushButton*>("gridFilterAdd");
  QTest::mouseClick(add, Qt::LeftButton);
  ASSERT_EQ(table->rowCount(), 2);
  setRow(popupRow(popup, 1), "Rented", "Equals", "true");
  // "de" in any column leaves rigs 1,001 and 1,004, and of those only 1,004 is rented.
  EXPECT_EQ(rigIds(h), QStringList{"1,004"});
  ASSERT_EQ(h.grid->filters().size(), 2u);
  EXPECT_EQ(h.grid->filters()[1], (GridFilterCondition{"rented", FilterType::Equals, "true"}));
  // The filter row shows the condition of its column, with its kind.
  EXPECT_EQ(h.header("rented")->filterEdit(h.grid->logicalIndex("rented"))->text(), QStringLiteral("= true"));

  // Removing the first leaves the second.
  auto* remove = table->cellWidget(0, 2)->findChild<QPushButton*>();
  // The widgets in `row` belong to the row being removed and are not used after this.
  QTest::mouseClick(remove, Qt::LeftButton);
  // With the "de" condition gone, the rented rigs remain, among them 1,002, which it had excluded.
  EXPECT_EQ(rigIds(h), (QStringList{"1,002", "1,004"}));
  popup->close();

  // The entry is chosen on "gpu", yet it drops the condition on "rented" too: it resets the
  // filters of the whole grid.
  h.chooseFromMenu("gpu", "Reset filter");
  EXPECT_TRUE(h.grid->filters().empty());
  EXPECT_EQ(h.grid->shownRowCount(), 4);
  EXPECT_TRUE(h.header("rented")->filterEdit(h.grid->logicalIndex("rented"))->text().isEmpty());
}

TEST(GridFilterPopup, ConditionsOnUnknownFieldsAreKeptAndIgnored) {
  GridHarness h;
  h.grid->setFilters({{"no_such_field", FilterType::Equals, "x"}, {"cc", FilterType::Equals, "de"}});
  EXPECT_EQ(rigIds(h), (QStringList{"1,001", "1,004"}));
  auto* popup = h.grid->openFilterPopup();
  // The unknown field is offered under its raw name, as it has no title, so opening the pop-up
  // does not lose the condition.
  EXPECT_EQ(popupRow(popup, 0).column->currentText(), QStringLiteral("no_such_field"));
  EXPECT_EQ(h.grid->filters().size(), 2u);
}

namespace {

// Pixels of the accent colour on a column's title, where a filtered column carries its mark.
int accentPixelsOnTitle(const GridHarness& h, const QString& field) {
  // Paints the header into an image and counts the pixels of exactly the accent colour within this
  // section. Only the title's height is scanned, so the filter field below cannot add to the
  // count; blended edge pixels are not counted.
  auto* header = h.header(field);
  const int logical = h.grid->logicalIndex(field);
  const QImage shot = header->viewport()->grab().toImage();
  const QColor accent = h.grid->config().activatedBorderColor;
  int count = 0;
  const int left = header->sectionViewportPosition(logical);
  for (int x = left; x < left + header->sectionSize(logical); ++x)
    for (int y = 0; y < h.grid->config().columnTitleHeight; ++y) count += QColor(shot.pixel(x, y)) == accent;
  return count;
}

// The filter field under a column's title, found in whichever header currently holds that column.
QLineEdit* field(const GridHarness& h, const QString& name) { return h.header(name)->filterEdit(h.grid->logicalIndex(name)); }

QLabel* barLabel(const GridHarness& h, const char* name) { return h.grid->findChild<QLabel*>(QString::fromLatin1(name)); }

}  // namespace

TEST(GridFilterVisibility, TheFilterRowShowsEveryKindAndTheFilteredTitlesAreMarked) {
  GridHarness h;
  // Only a single "contains" condition can be edited in the field, since that is what typing there
  // creates. Any other kind, or a second condition on the column, is shown as a read-only summary
  // with its operator, as in "> 10 and < 100".
  struct Case {
    std::vector<GridFilterCondition> conditions;
    QString shown;  // in the price field
    bool editable;
  };
  const Case cases[] = {
      {{{"price", FilterType::Contains, "12"}}, "12", true},
      {{{"price", FilterType::GreaterThan, "1.5"}}, "> 1.5", false},
      {{{"price", FilterType::LessThanOrEqualTo, "99"}}, "\u2264 99", false},
      {{{"price", FilterType::Equals, "99"}}, "= 99", false},
      {{{"price", FilterType::GreaterThan, "10"}, {"price", FilterType::LessThan, "100"}}, "> 10 and < 100", false},
  };
  for (const auto& c : cases) {
    h.grid->setFilters(c.conditions);
    EXPECT_EQ(field(h, "price")->text(), c.shown);
    EXPECT_EQ(field(h, "price")->isReadOnly(), !c.editable) << c.shown.toStdString();
    EXPECT_GT(accentPixelsOnTitle(h, "price"), 0) << c.shown.toStdString();
    // The mark belongs to the filtered column alone.
    EXPECT_EQ(accentPixelsOnTitle(h, "gpu"), 0);
  }
  // The last case is still in force here: of the four prices only 1,234.5 falls outside 10 to 100,
  // which leaves three rigs.
  EXPECT_EQ(field(h, "price")->toolTip(), QStringLiteral("Price: greater than \u201C10\u201D and less than \u201C100\u201D"));
  EXPECT_EQ(h.column("rig_id"), (QStringList{"1,001", "1,003", "1,004"}));

  // A summary is changed through the pop-up, which a click on it opens for that column.
  QTest::mouseClick(field(h, "price"), Qt::LeftButton);
  ASSERT_NE(h.grid->filterPopup(), nullptr);
  h.grid->filterPopup()->close();

  // Setting no conditions must also undo the summary: the field is empty and can be typed in
  // again, and the mark goes.
  h.grid->setFilters({});
  EXPECT_EQ(field(h, "price")->text(), QString());
  EXPECT_FALSE(field(h, "price")->isReadOnly());
  EXPECT_EQ(accentPixelsOnTitle(h, "price"), 0);
}

TEST(GridFilterVisibility, UnderTheGridTheRowCountAndTheConditionsTheFilterRowCannotShow) {
  GridHarness h;
  ASSERT_NE(barLabel(h, "gridFilterCount"), nullptr);
  EXPECT_FALSE(barLabel(h, "gridFilterCount")->isVisible()) << "no filter, no line";

  // No single column's field can show a condition on all columns, so the line under the grid has
  // to name it.
  h.grid->setFilters({{GridFilterCondition::kAllColumns, FilterType::Contains, "rtx"}});
  EXPECT_TRUE(barLabel(h, "gridFilterCount")->isVisible());
  EXPECT_EQ(barLabel(h, "gridFilterCount")->text(), QStringLiteral("2 of 4 rows"));
  EXPECT_EQ(barLabel(h, "gridFilterUnseen")->toolTip(), QStringLiteral("Also filtered: All columns contains \u201Crtx\u201D"));

  // A condition on a column that is then hidden keeps filtering, and says so.
  h.grid->setFilters({{"cc", FilterType::Contains, "de"}});
  EXPECT_EQ(barLabel(h, "gridFilterUnseen")->toolTip(), QString()) << "the filter row shows it";
  h.chooseFromMenu("cc", "Hide column");
  EXPECT_EQ(barLabel(h, "gridFilterCount")->text(), QStringLiteral("2 of 4 rows"));
  // Hiding "cc" takes its filter field away while the condition goes on filtering, so the line now
  // names it and adds "(hidden)". The count stays at 2 of 4.
  EXPECT_EQ(barLabel(h, "gridFilterUnseen")->toolTip(), QStringLiteral("Also filtered: CC (hidden) contains \u201Cde\u201D"));
  EXPECT_TRUE(barLabel(h, "gridFilterUnseen")->text().startsWith(QStringLiteral("Also filtered")));

  // A blank condition, as the pop-up starts one, leaves every row in.
  h.grid->setFilters({{"gpu", FilterType::Contains, ""}});
  // The line depends on whether a condition has an effect, not on whether the list of conditions
  // is empty.
  EXPECT_FALSE(barLabel(h, "gridFilterCount")->isVisible());

  // The line's own button drops every condition.
  h.grid->setFilters({{"gpu", FilterType::StartsWith, "RTX"}});
  EXPECT_EQ(barLabel(h, "gridFilterCount")->text(), QStringLiteral("2 of 4 rows"));
  auto* reset = h.grid->findChild<QToolButton*>(QStringLiteral("gridFilterReset"));
  ASSERT_NE(reset, nullptr);
  QTest::mouseClick(reset, Qt::LeftButton);
  EXPECT_TRUE(h.grid->filters().empty());
  EXPECT_FALSE(barLabel(h, "gridFilterCount")->isVisible());
  EXPECT_EQ(h.grid->shownRowCount(), 4);
}

// A select column whose filter is a pick list: its field is a drop-down of the items; choosing
// one keeps the rows equal to it, the empty entry keeps all, and a condition set otherwise shows.
TEST(GridFilterRow, APickListColumnFiltersByTheChosenItem) {
  // Built without the harness, because these columns and rows differ from its samples.
  QWidget window;
  window.resize(900, 400);
  // The last argument of select() asks for the pick list. "online" has it and "rented" does not,
  // so the two can be compared below.
  std::vector<GridColumn> columns = {GridColumn::number("id", "Order ID", "#,###"),
                                     GridColumn::select("online", "Online", {"true", "false", "null"}, true),
                                     GridColumn::select("rented", "Rented", {"true", "false"}, false)};
  // "online" holds true booleans and a null value, while "rented" holds texts.
  std::vector<GridRow> rows = {{{"id", 1}, {"online", true}, {"rented", "true"}},
                               {{"id", 2}, {"online", false}, {"rented", "false"}},
                               {{"id", 3}, {"online", GridValue()}, {"rented", "true"}},
                               {{"id", 4}, {"online", true}, {"rented", "false"}}};
  // The window owns the grid as its parent and deletes it when the test ends.
  auto* grid = new DataGrid(columns, rows, getGridConfig(false), GridSelectionMode::Single, {}, &window);
  grid->setShowColumnFilter(true);
  grid->setGeometry(0, 0, 900, 400);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  GridHeaderView* header = grid->headerOfColumn("online");
  QComboBox* pick = header->filterPick(grid->logicalIndex("online"));
  ASSERT_NE(pick, nullptr);
  EXPECT_EQ(header->filterPick(grid->logicalIndex("rented")), nullptr) << "no pick list asked for";
  EXPECT_TRUE(pick->isVisible());
  EXPECT_FALSE(header->filterEdit(grid->logicalIndex("online"))->isVisible());
  QStringList items;
  for (int i = 0; i < pick->count(); ++i) items << pick->itemText(i);
  // An empty entry comes ahead of the column's own items, so item n of the column is at index n +
  // 1.
  EXPECT_EQ(items, (QStringList{"", "true", "false", "null"}));

  auto shownIds = [&] {
    QStringList ids;
    for (int r = 0; r < grid->shownRowCount(); ++r) ids << grid->cellText(r, "id");
    return ids.join(",");
  };
  struct Case {
    int index;
    const char* ids;
  };
  // Index 3, "null", finds the row without a value. The empty entry comes last, so the check after
  // the loop sees its effect.
  for (const Case& c : {Case{2, "2"}, Case{1, "1,4"}, Case{3, "3"}, Case{0, "1,2,3,4"}}) {
    pick->setCurrentIndex(c.index);
    // QComboBox emits activated only when a person chooses an item, not on setCurrentIndex, so the
    // signal is sent by hand.
    Q_EMIT pick->activated(c.index);
    EXPECT_EQ(shownIds(), c.ids) << pick->itemText(c.index).toStdString();
  }
  EXPECT_TRUE(grid->filters().empty()) << "the empty entry removes the condition";

  // A condition from elsewhere (a saved view): one item shows as chosen, more show as a summary.
  grid->setFilters({{"online", FilterType::Equals, "false"}});
  // The condition came from setFilters, so the drop-down has to follow the grid's filters and not
  // only change them.
  EXPECT_EQ(pick->currentText(), "false");
  EXPECT_TRUE(pick->isVisible());
  // Saves a picture only when the environment variable names a folder; otherwise this step does
  // nothing.
  if (const QString dir = qEnvironmentVariable("BRIMVALE_SCREENSHOT_DIR"); !dir.isEmpty())
    window.grab().save(dir + "/grid-pick-list.png");
  // "ue" is part of "true" but is not an item, so the drop-down gives way to the text field with
  // the summary. Rows 1 and 4 are the ones that match.
  grid->setFilters({{"online", FilterType::Contains, "ue"}});
  EXPECT_FALSE(pick->isVisible()) << "a condition no item can say";
  EXPECT_TRUE(header->filterEdit(grid->logicalIndex("online"))->isVisible());
  EXPECT_EQ(shownIds(), "1,4");
}
