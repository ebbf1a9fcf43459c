/*
 * Checks how grid rows are loaded, read, filtered and sorted. Rows enter a GridStore as field maps
 * or as a GridTable through prepare(), or from another prepared store through append(). The tests
 * then read cells with value() and display(), or go through grid_query, which works on row numbers
 * and leaves the store as it is. The stores share one column list, so a column's position in that
 * list is the index used for display, sorting and scope. Separate tests check a GridTable by
 * itself and the style settings of both themes.
 */
#include "presentation/styles/grid_style.h"
#include "presentation/grid/grid_query.h"
#include "presentation/grid/grid_store.h"

#include <gtest/gtest.h>

namespace {

// The order fixes the indices used below: price is 0, name 1, state 2 and id 3. Moving a column
// breaks the display, sort and scope arguments.
std::vector<GridColumn> columns() {
  return {GridColumn::number("price", "Price", "#,###.##"), GridColumn::text("name", "Name"),
          GridColumn::select("state", "State", {"new", "open", "closed"}, false), GridColumn::number("id", "ID", "#,###")};
}

GridStore storeOf(const std::vector<GridRow>& rows) {
  GridStore store(columns());
  store.prepare(rows);
  return store;
}

// Gives the numbers of the matching rows in load order. The scope lists the columns that a
// kAllColumns condition may look at; by default that is all four.
std::vector<std::uint32_t> shown(const GridStore& store, std::vector<GridFilterCondition> conditions,
                                 std::vector<int> scope = {0, 1, 2, 3}) {
  return grid_query::filterRows(store, conditions, scope);
}

}  // namespace

TEST(GridStore, NumberCellsReadRoundedToTheirPatternButSortByTheValueAsSent) {
  const auto store = storeOf({{{"price", 12.3456}}, {{"price", 12.345}}, {{"price", 1234567.891}}});
  EXPECT_EQ(store.display(0, 0), QStringLiteral("12.35"));
  EXPECT_EQ(store.value(0, 0), GridValue(12.35));
  EXPECT_EQ(store.row(2).value("price"), GridValue(1234567.89));
  EXPECT_EQ(store.display(2, 0), QStringLiteral("1,234,567.89"));

  EXPECT_EQ(shown(store, {{"price", FilterType::Equals, "12.35"}}), (std::vector<std::uint32_t>{0, 1}));

  // The rows start in the order 0, 1. A stable sort by the rounded 12.35 would leave them so; the
  // swap shows that the unrounded values are compared.
  std::vector<std::uint32_t> rows{0, 1};
  grid_query::sortRows(store, rows, 0, true);
  EXPECT_EQ(rows, (std::vector<std::uint32_t>{1, 0}));  // 12.345 before 12.3456
}

// Rounding by "#,###" turns 12345.4 into the integer 12345, and the text "12345" ends up as the
// same value. A price of 2.0 loses its decimals too and reads "2".
TEST(GridStore, WholeResultsReadAsWholeNumbers) {
  const auto store = storeOf({{{"id", 12345.4}}, {{"price", 2.0}}, {{"id", "12345"}}});
  EXPECT_EQ(store.value(0, "id"), GridValue(std::int64_t{12345}));
  EXPECT_EQ(store.value(0, "id").textForm(), QStringLiteral("12345"));  // no grouping in the value
  EXPECT_EQ(store.value(1, "price").textForm(), QStringLiteral("2"));
  EXPECT_EQ(store.value(2, "id"), GridValue(std::int64_t{12345}));
}

TEST(GridStore, DisplaysEveryKindOfValue) {
  const auto store = storeOf({
      {{"price", "abc"}, {"name", true}, {"state", 5}},
      {{"price", "7.125"}, {"name", 2.0}, {"state", "open"}},
      {{"name", GridValue(std::int64_t{8})}},
  });
  EXPECT_EQ(store.display(0, 0), QStringLiteral("0"));  // not a number
  EXPECT_EQ(store.value(0, "price"), GridValue(std::int64_t{0}));
  EXPECT_EQ(store.display(0, 1), QStringLiteral("true"));
  EXPECT_EQ(store.display(0, 2), QStringLiteral("5"));
  EXPECT_EQ(store.display(1, 0), QStringLiteral("7.13"));
  // A text column leaves the number as it came, so 2.0 shows its decimal here, though the price
  // column would show "2".
  EXPECT_EQ(store.display(1, 1), QStringLiteral("2.0"));
  EXPECT_EQ(store.display(2, 1), QStringLiteral("8"));
  EXPECT_EQ(store.display(2, 2), QStringLiteral("null"));  // absent
  EXPECT_EQ(store.display(2, 0), QStringLiteral("0"));
  // Text and select cells keep their value; an absent number stays absent for readers.
  EXPECT_EQ(store.value(0, "name"), GridValue(true));
  // The display "0" of an absent price can't be told from a real zero or from "abc". Code that
  // must know the difference has to ask contains() on the row.
  EXPECT_FALSE(store.row(2).contains("price"));
}

TEST(GridStore, RowsKeepFieldsNoColumnShows) {
  auto store = storeOf({{{"id", 1}}, {{"id", 2}, {"allowed_btc", true}}});
  EXPECT_EQ(store.row(1).value("allowed_btc"), GridValue(true));
  EXPECT_FALSE(store.row(0).contains("allowed_btc"));

  // Each store brings a field the other lacks. After the append both fields must be known, with
  // values still on their own rows and null where a row never had the field.
  GridStore more(columns());
  more.prepare({{{"id", 3}, {"allowed_ormix", false}}, {{"id", 4}}});
  // The appended rows follow the existing ones, so rows 0 and 1 of the other store become 2 and 3
  // here. The other store is moved from and not used again.
  store.append(std::move(more));
  ASSERT_EQ(store.rowCount(), 4u);
  EXPECT_EQ(store.row(2).value("allowed_ormix"), GridValue(false));
  EXPECT_EQ(store.row(1).value("allowed_btc"), GridValue(true));
  EXPECT_TRUE(store.row(3).value("allowed_btc").isNull());
}

// The name "b" comes second in the first store and first in the other one. An append that copied
// pool ids unchanged could therefore point a row at the wrong text.
TEST(GridStore, AppendingPreparedRowsKeepsEveryCellsValue) {
  auto store = storeOf({{{"name", "a"}, {"price", 1.5}}, {{"name", "b"}, {"price", 2.5}}});
  GridStore more(columns());
  more.prepare({{{"name", "b"}, {"price", 9.0}}, {{"name", "c"}, {"price", 1.5}}});
  store.append(std::move(more));
  const char* names[] = {"a", "b", "b", "c"};
  const double prices[] = {1.5, 2.5, 9.0, 1.5};
  for (std::size_t r = 0; r < 4; ++r) {
    EXPECT_EQ(store.value(r, "name"), GridValue(names[r]));
    EXPECT_EQ(store.value(r, "price").toDouble(), prices[r]);
  }
  // Two rows with the same text share one pool entry.
  EXPECT_EQ(store.data(1).id(1), store.data(1).id(2));
}

TEST(GridQuery, FilterKindsOnNumberAndTextColumns) {
  const auto store = storeOf({
      {{"price", 1234.5}, {"name", "Alpha"}},
      {{"price", 99.994}, {"name", "beta"}},
      {{"price", 100.0}, {"name", "Gamma ray"}},
  });
  struct Case {
    GridFilterCondition condition;
    std::vector<std::uint32_t> rows;
  };
  const Case cases[] = {
      {{"name", FilterType::Contains, "A"}, {0, 1, 2}},
      {{"name", FilterType::Contains, "ray"}, {2}},
      {{"name", FilterType::Equals, "ALPHA"}, {0}},
      {{"name", FilterType::StartsWith, "g"}, {2}},
      {{"name", FilterType::EndsWith, "TA"}, {1}},
      {{"name", FilterType::GreaterThan, "Gamma ray"}, {1}},  // texts compare by code unit
      {{"name", FilterType::GreaterThanOrEqualTo, "Gamma ray"}, {1, 2}},
      {{"name", FilterType::LessThan, "Gamma"}, {0}},
      {{"name", FilterType::LessThanOrEqualTo, "beta"}, {0, 1, 2}},
      // Number columns match the display form and the number's own text form.
      {{"price", FilterType::Contains, "1,234"}, {0}},
      {{"price", FilterType::Contains, "1234.5"}, {0}},
      {{"price", FilterType::Equals, "99.99"}, {1}},
      {{"price", FilterType::StartsWith, "1,2"}, {0}},
      {{"price", FilterType::EndsWith, ".5"}, {0}},
      {{"price", FilterType::GreaterThan, "99.99"}, {0, 2}},
      {{"price", FilterType::GreaterThan, "1,000"}, {0}},
      {{"price", FilterType::GreaterThanOrEqualTo, "100"}, {0, 2}},
      {{"price", FilterType::LessThan, "100"}, {1}},
      {{"price", FilterType::LessThanOrEqualTo, "100"}, {1, 2}},
      {{"price", FilterType::LessThan, "abc"}, {}},  // no number to compare with
      {{GridFilterCondition::kAllColumns, FilterType::Contains, "alpha"}, {0}},
      {{GridFilterCondition::kAllColumns, FilterType::Contains, "100"}, {2}},
      {{"no_such_field", FilterType::Equals, "x"}, {0, 1, 2}},  // ignored
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.condition.column.toStdString() + " " + c.condition.value.toStdString());
    EXPECT_EQ(shown(store, {c.condition}), c.rows);
  }
}

// The first filter needs both conditions: "5" is in the names of rows 0 and 2, but only row 0 has
// a price below 6. In the second, the scope holds just the name column, so the price 50 of row 1
// is not searched.
TEST(GridQuery, ConditionsAllHoldAndAllColumnsLooksOnlyAtTheGivenColumns) {
  const auto store = storeOf({{{"price", 5.0}, {"name", "x5"}}, {{"price", 50.0}, {"name", "y"}}, {{"price", 7.0}, {"name", "z5"}}});
  EXPECT_EQ(shown(store, {{"name", FilterType::Contains, "5"}, {"price", FilterType::LessThan, "6"}}),
            (std::vector<std::uint32_t>{0}));
  EXPECT_EQ(shown(store, {{GridFilterCondition::kAllColumns, FilterType::Contains, "5"}}, {1}),
            (std::vector<std::uint32_t>{0, 2}));
}

// Descending order is not the ascending list reversed. Rows 0 and 2 both cost 2 and stay in the
// order 0, 2 in either direction.
TEST(GridQuery, SortsStablyInBothDirections) {
  const auto store = storeOf({
      {{"price", 2.0}, {"name", "b"}, {"state", "closed"}},
      {{"price", 1.0}, {"name", "a"}, {"state", "new"}},
      {{"price", 2.0}, {"name", "B"}, {"state", "other"}},
      {{"price", "abc"}, {"name", "c"}, {"state", "open"}},
  });
  struct Case {
    int column;
    bool ascending;
    std::vector<std::uint32_t> order;
  };
  const Case cases[] = {
      {0, true, {3, 1, 0, 2}},   // "abc" sorts as 0; equal keys keep their order
      {0, false, {0, 2, 1, 3}},
      {1, true, {2, 1, 0, 3}},   // "B" < "a" < "b" by code unit
      {2, true, {2, 1, 3, 0}},   // select: by position in the item list, unknown first
      {2, false, {0, 3, 1, 2}},
  };
  for (const auto& c : cases) {
    // sortRows works in place and keeps ties as it finds them, so each case starts from a fresh
    // list; the order left by the last case would change the result.
    std::vector<std::uint32_t> rows{0, 1, 2, 3};
    grid_query::sortRows(store, rows, c.column, c.ascending);
    EXPECT_EQ(rows, c.order) << c.column << " " << c.ascending;
  }
}

TEST(GridStyle, ThemesDifferOnlyInColoursAndShareSizesAndTexts) {
  const auto dark = getGridConfig(true);
  const auto light = getGridConfig(false);
  // Both themes run through the same expectations, so a size or text changed in just one of them
  // fails here.
  for (const auto* c : {&dark, &light}) {
    EXPECT_EQ(c->rowHeight, 25);
    EXPECT_EQ(c->columnTitleHeight, 25);
    EXPECT_EQ(c->columnFilterHeight, 30);
    EXPECT_EQ(c->iconSize, 18);
    EXPECT_EQ(c->filterDebounceMs, 300);
    EXPECT_EQ(c->scrollbar.thickness, 3);
    EXPECT_EQ(c->scrollbar.thicknessWhileDragging, 8);
    EXPECT_EQ(c->columnTextStyle.weight, 600);
    EXPECT_EQ(c->texts.loading, QStringLiteral("Loading"));
    EXPECT_EQ(c->texts.filterGreaterThanOrEqualTo, QStringLiteral("Greater than or equal to"));
  }
  EXPECT_EQ(dark.gridBackground, QColor(17, 17, 17, 255));
  // The fourth number is alpha out of 255, so 17 is a nearly transparent tint and not a solid
  // grey.
  EXPECT_EQ(dark.checkedColor, QColor(32, 32, 32, 17));
  EXPECT_EQ(dark.iconColor, QColor(255, 255, 255, 97));
  EXPECT_EQ(dark.activatedBorderColor, QColor(Qt::white));
  EXPECT_EQ(dark.columnTextStyle.color, QColor(Qt::white));
  EXPECT_EQ(light.gridBackground, QColor(Qt::white));
  EXPECT_EQ(light.activatedColor, QColor(220, 245, 255, 255));
  EXPECT_EQ(light.activatedBorderColor, QColor(3, 169, 244, 255));
  EXPECT_EQ(light.borderColor, QColor(221, 226, 235, 255));
  EXPECT_EQ(light.cellTextStyle.color, QColor(Qt::black));
}

TEST(GridStore, FieldsInAnyOrderAndMissingFieldsLandInTheirColumns) {
  const auto store = storeOf({
      {{"id", 1}, {"name", "a"}, {"price", 1.5}},
      {{"price", 2.5}, {"id", 2}, {"extra", "x"}, {"name", "b"}},
      {{"name", "c"}},
      {{"id", 4}, {"name", "d"}, {"price", 4.5}},
  });
  // The 0 marks the row that has no id; the loop then expects null from value() and not the number
  // 0.
  const int ids[] = {1, 2, 0, 4};
  const char* names[] = {"a", "b", "c", "d"};
  for (std::size_t r = 0; r < 4; ++r) {
    EXPECT_EQ(store.value(r, "name"), GridValue(names[r]));
    if (ids[r]) EXPECT_EQ(store.value(r, "id"), GridValue(std::int64_t{ids[r]}));
    else EXPECT_TRUE(store.value(r, "id").isNull());
  }
  // No column shows this field and just one row has it, yet it is kept and the other rows read it
  // as null.
  EXPECT_EQ(store.value(1, "extra"), GridValue("x"));
  EXPECT_TRUE(store.value(3, "extra").isNull());
}

TEST(GridStore, LargeLoadsKeepEveryValueAcrossBlocksAndPoolModes) {
  // Enough distinct values for a column to stop looking values up, and a second load appended.
  auto makeRows = [](int from, int count) {
    std::vector<GridRow> rows;
    for (int i = from; i < from + count; ++i)
      rows.push_back({{"price", i * 0.5}, {"name", QString("n%1").arg(i % 7)}, {"id", i}, {"state", i % 2 ? "open" : "new"}});
    return rows;
  };
  GridStore store(columns());
  store.prepare(makeRows(0, 6000));
  GridStore more(columns());
  more.prepare(makeRows(6000, 3000));
  store.append(std::move(more));
  ASSERT_EQ(store.rowCount(), 9000u);
  // A step of 97 shares no factor with 7 or 2, so the sample meets all seven names and both
  // states, on either side of the join at row 6000.
  for (std::size_t r = 0; r < 9000; r += 97) {
    EXPECT_EQ(store.value(r, "price").toDouble(), r * 0.5) << r;
    EXPECT_EQ(store.value(r, "name").text(), QString("n%1").arg(r % 7)) << r;
    EXPECT_EQ(store.value(r, "id").toInt(), static_cast<std::int64_t>(r)) << r;
  }
  EXPECT_TRUE(shown(store, {{"price", FilterType::Equals, "4,500.5"}}).empty());  // 9001 * 0.5 is not loaded
  // 5999 * 0.5 is 2999.5, the last row of the first load.
  EXPECT_EQ(shown(store, {{"price", FilterType::Equals, "2,999.5"}}), std::vector<std::uint32_t>{5999});
  // 9000 is 7 * 1285 + 5, so the remainders 0 to 4 occur once more than 5 and 6 do; "n3" is on
  // 1286 rows.
  EXPECT_EQ(shown(store, {{"name", FilterType::Equals, "n3"}}).size(), 9000u / 7 + 1);
  std::vector<std::uint32_t> rows(9000);
  for (std::uint32_t r = 0; r < 9000; ++r) rows[r] = r;
  // Prices grow with the row number, so sorting them downwards must give the row numbers from 8999
  // to 0 without a gap in the order.
  grid_query::sortRows(store, rows, 0, false);
  EXPECT_EQ(rows.front(), 8999u);
  EXPECT_EQ(rows.back(), 0u);
  EXPECT_TRUE(std::is_sorted(rows.rbegin(), rows.rend()));
}

namespace {

// A table with the grid's fields, a field no column shows, and rows set cell by cell.
GridTable tableOf(const std::vector<GridRow>& rows) {
  GridTable table({"id", "name", "price", "allowed_btc"});
  for (const auto& row : rows) {
    const std::size_t r = table.addRows();
    // addField is called for each cell, also for names the table already has. It has to give back
    // the existing field's index then, and a new index for a name such as "extra".
    for (const auto& [field, value] : row.entries()) table.set(r, table.addField(field), value);
  }
  return table;
}

}  // namespace

TEST(GridStore, TablesGiveTheSameRowsAsMaps) {
  const std::vector<GridRow> few = {
      {{"id", 1}, {"name", "a"}, {"price", "7.125"}, {"allowed_btc", true}},
      {{"id", 2}, {"name", GridValue()}, {"price", 2.0}},  // a null name reads as absent
      {{"name", "a"}, {"extra", 5}},                       // a field the table learns on the way
      {},
  };
  {
    // On its own a table tells a null it was given from a cell that was never set: row 1 contains
    // "name", while the empty row 3 doesn't contain "id".
    GridTable table = tableOf(few);
    EXPECT_EQ(table.row(1).value("name"), GridValue()) << "a table keeps a null it was given";
    EXPECT_TRUE(table.row(1).contains("name"));
    EXPECT_FALSE(table.row(3).contains("id"));
  }
  // A long table is taken in by two threads, its columns shared between them.
  std::vector<GridRow> many;
  // The rows repeat the four short ones, with new ids on every third row and new prices on every
  // fifth. Row 0 stays unchanged and row 2 only gets another price, so the three checks at the end
  // of the loop hold for both lists.
  for (int i = 0; i < 20000; ++i) {
    GridRow row = few[static_cast<std::size_t>(i) % few.size()];
    if (i % 3 == 1) row.set("id", i);
    if (i % 5 == 2) row.set("price", i * 0.25);
    many.push_back(std::move(row));
  }
  for (const std::vector<GridRow>* rows : std::vector<const std::vector<GridRow>*>{&few, &many}) {
    SCOPED_TRACE(rows->size());
    const GridStore fromMaps = storeOf(*rows);
    GridStore fromTable(columns());
    fromTable.prepare(tableOf(*rows));
    ASSERT_EQ(fromTable.rowCount(), rows->size());
    // The short list is compared in full and the long one at every seventh row. Seven shares no
    // factor with 4, 3 or 5, so the sample still meets each mixture of template, id and price.
    for (std::size_t r = 0; r < rows->size(); r += rows->size() > 100 ? 7 : 1) {
      for (const char* field : {"id", "name", "price", "state", "allowed_btc", "extra"})
        ASSERT_EQ(fromTable.value(r, field), fromMaps.value(r, field)) << r << " " << field;
      for (int c = 0; c < fromTable.columnCount(); ++c) ASSERT_EQ(fromTable.display(r, c), fromMaps.display(r, c)) << r;
    }
    EXPECT_EQ(fromTable.value(0, "price"), GridValue(7.13)) << "texts read as numbers in number columns";
    EXPECT_EQ(fromTable.row(0).value("allowed_btc"), GridValue(true));
    EXPECT_EQ(fromTable.row(2).value("extra"), GridValue(5));
  }
}

// prepare() on a store that already has rows adds to them. Row 1 has no allowed_btc and must read
// null, not the false of the row before it.
TEST(GridStore, TablesAppendAfterRowsAlreadyThere) {
  GridStore store = storeOf({{{"id", 1}, {"name", "b"}, {"allowed_btc", false}}});
  GridTable table = tableOf({{{"id", 2}, {"name", "b"}}, {{"id", 3}, {"name", "c"}, {"allowed_btc", true}}});
  store.prepare(std::move(table));
  ASSERT_EQ(store.rowCount(), 3u);
  EXPECT_EQ(store.value(1, "id").toInt(), 2);
  EXPECT_EQ(store.data(1).id(0), store.data(1).id(1)) << "one pool entry for the same name";
  EXPECT_EQ(store.value(0, "allowed_btc"), GridValue(false));
  EXPECT_TRUE(store.value(1, "allowed_btc").isNull());
  EXPECT_EQ(store.value(2, "allowed_btc"), GridValue(true));
  EXPECT_EQ(shown(store, {{"name", FilterType::Equals, "b"}}), (std::vector<std::uint32_t>{0, 1}));
}

TEST(GridTable, PoolsKeepEveryValueWhenTheyStopLookingUp) {
  // More distinct values than a pool looks up, interleaved with repeats.
  GridTable table({"n"});
  table.addRows(10000);
  // Every third row holds 0.5 and the others a value of their own, over 6600 in all, so repeats
  // keep arriving long after the pool has filled up.
  for (std::size_t r = 0; r < 10000; ++r) table.set(r, 0, GridValue(r % 3 == 0 ? 0.5 : r * 1.5));
  for (std::size_t r = 0; r < 10000; r += 7) EXPECT_EQ(table.value(r, 0).toDouble(), r % 3 == 0 ? 0.5 : r * 1.5) << r;
  // Rows 0 to 9 stay. Row 9 is a multiple of 3, so the last one left must still read 0.5 after the
  // cut.
  table.truncate(10);
  EXPECT_EQ(table.rowCount(), 10u);
  EXPECT_EQ(table.value(9, 0).toDouble(), 0.5);
}
