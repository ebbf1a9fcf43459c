/*
 * Checks how a grid's columns, filters and sort are turned into JSON text in the preferences store
 * and applied to a grid again. A test either saves a grid and reads the text back, or stores
 * handwritten JSON under the shared key and loads it into a fresh grid. Columns are set during the
 * load call, whereas filters and sort follow once the event loop runs, so tests wait briefly
 * before checking those. Besides the plain round trip, the cases cover which stored view a save
 * replaces and what happens with texts that are unreadable, partly wrong or would leave no column
 * visible.
 */
#include "support/grid_fixture.h"

#include "domain/saved_views/filters.h"
#include "infrastructure/storage/preferences_store.h"
#include "infrastructure/storage/secret_vault.h"
#include "presentation/grid/saved_views.h"
#include "presentation/grid/set_columns_popup.h"
#include "presentation/screens/gpu_tab/servers_screen.h"
#include "support/qt_wait.h"
#include "support/temp_config.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <qcoro/qcorotask.h>

using grid_test::GridHarness;

namespace {

const QString kKey = QStringLiteral("servers_filters");

class SavedViewsTest : public ::testing::Test {
 protected:
  void SetUp() override { reopen(); }

  // Opens the store again from its file, as a new run of the program would.
  void reopen() {
    // The old store is closed before the new one is opened. Assigning alone would call open()
    // first and have two stores on the same file for a moment.
    store_.reset();
    store_ = config_.open();
  }

  // Saving is a coroutine, so it is awaited; otherwise the text could be read back before it is
  // written.
  void save(const GridHarness& h) { test_support::await(SavedViews::saveFiltersAndSort(h.grid, *store_, kKey)); }

  void storeText(const QString& text) { test_support::await(store_->setString(kKey, text)); }
  // A missing entry reads as an empty text, so the two cannot be told apart here.
  QString storedText() const { return store_->getString(kKey).value_or(QString()); }

  QByteArray fileBytes() const { return config_.fileText(); }

  // Applies the view and lets the deferred filters and sort run.
  void load(const GridHarness& h) {
    SavedViews::loadFiltersAndSort(h.grid, *store_, kKey);
    QTest::qWait(20);
  }

  // Declared before store_, so it is destroyed after it and the store never outlives its
  // configuration.
  TempConfig config_;
  std::unique_ptr<PreferencesStore> store_;
};

}  // namespace

TEST_F(SavedViewsTest, FirstSaveOnAnEmptyStoreWritesOneDefaultView) {
  GridHarness h;
  save(h);
  // The text is compared character by character, so the order of the keys, the widths written with
  // a decimal and the null sort are all part of the stored format.
  EXPECT_EQ(storedText(),
            R"([{"name":"Default","columns":[{"field":"rig_id","width":200.0},{"field":"gpu","width":200.0},)"
            R"({"field":"price","width":200.0},{"field":"rented","width":200.0},{"field":"cc","width":200.0}],)"
            R"("filters":[],"sort":null}])");
}

TEST_F(SavedViewsTest, ViewRoundTripsThroughThePreferencesFile) {
  {
    // The inner block ends the first grid, so what the second one shows can only have come from
    // the store.
    GridHarness h;
    h.grid->hideColumn("rented");
    h.grid->moveColumn("cc", "gpu");
    h.grid->setColumnWidth("price", 123);
    h.grid->setFilters({{"gpu", FilterType::StartsWith, "RTX"}, {GridFilterCondition::kAllColumns, FilterType::Contains, "1"}});
    h.clickTitle("price");
    h.clickTitle("price");  // descending
    save(h);
  }
  // Looks into the file itself: the view has to be on disk, not just in the memory of the open
  // store.
  EXPECT_TRUE(fileBytes().contains("starts_with"));
  reopen();

  GridHarness h;
  load(h);
  // From rig_id, gpu, price, rented, cc the first grid hid rented and moved cc to the place of
  // gpu, which leaves this order.
  EXPECT_EQ(h.visibleFields(), (QStringList{"rig_id", "cc", "gpu", "price"}));
  EXPECT_EQ(h.grid->columnWidth("price"), 123);
  EXPECT_TRUE(h.grid->isColumnHidden("rented"));
  EXPECT_EQ(h.grid->filters(), (std::vector<GridFilterCondition>{{"gpu", FilterType::StartsWith, "RTX"},
                                                                 {GridFilterCondition::kAllColumns, FilterType::Contains, "1"}}));
  EXPECT_EQ(h.grid->sortedColumn(), (GridSortState{"price", false}));
  EXPECT_EQ(h.column("rig_id"), (QStringList{"1,002", "1,001"}));

  // The hidden column comes back through "Set columns".
  h.chooseFromMenu("gpu", "Set columns");
  auto* popup = h.grid->setColumnsPopup();
  ASSERT_NE(popup, nullptr);
  const auto items = popup->list()->findItems(QStringLiteral("Rented"), Qt::MatchExactly);
  ASSERT_EQ(items.size(), 1);
  EXPECT_EQ(items[0]->checkState(0), Qt::Unchecked);
  // Ticking the entry shows the column at once; the popup needs no confirmation.
  items[0]->setCheckState(0, Qt::Checked);
  EXPECT_FALSE(h.grid->isColumnHidden("rented"));
}

TEST_F(SavedViewsTest, DefaultReplacesTheFirstDefaultInPlaceOrIsAppended) {
  struct Case {
    const char* stored;
    const char* expectedNames;
  };
  // In turn: a Default behind another view is replaced where it stands, a missing one is added at
  // the end, and of two only the first is replaced. The second Default of the last case has no
  // sort key and comes back with "sort":null, while its width stays 1.
  const Case cases[] = {
      {R"([{"name":"A","columns":[],"filters":[],"sort":null},{"name":"Default","columns":[],"filters":[],"sort":null,"extra":1}])",
       "A,Default"},
      {R"([{"name":"A","columns":[],"filters":[],"sort":null}])", "A,Default"},
      {R"([{"name":"Default","columns":[],"filters":[],"sort":null},{"name":"A","columns":[],"filters":[]},{"name":"Default","columns":[{"field":"x","width":1}],"filters":[]}])",
       "Default,A,Default"},
  };
  GridHarness h;
  // Marks the new view: no stored view has a sort, so finding gpu ascending proves which one was
  // written by this save.
  h.grid->sortAscending("gpu");
  for (const auto& c : cases) {
    storeText(QString::fromLatin1(c.stored));
    save(h);
    const auto views = Filter::listFromText(storedText());
    QStringList names;
    for (const auto& v : views) names << v.name;
    EXPECT_EQ(names.join(','), QString::fromLatin1(c.expectedNames));
    const auto first = std::find_if(views.begin(), views.end(), [](const Filter& f) { return f.name == "Default"; });
    ASSERT_NE(first, views.end());
    EXPECT_EQ(first->columns().size(), 5u) << "the first Default is the new view";
    EXPECT_EQ(first->sort, (Sort{"gpu", true}));
    EXPECT_EQ(storedText().indexOf("extra"), -1) << "views are written back with their four keys";
  }
  // Only the first of two Default views was replaced.
  EXPECT_TRUE(storedText().endsWith(R"({"name":"Default","columns":[{"field":"x","width":1}],"filters":[],"sort":null}])"));
}

TEST_F(SavedViewsTest, UnreadableStoredTextsApplyNothingAndStayUnchanged) {
  // Not JSON at all, an object instead of a list, filters that are a text, and a sort without its
  // direction. The last two have a valid column entry with width 90, yet the grid must keep 200:
  // the whole text has to be readable before any part of it is applied.
  const char* bad[] = {
      "garbage",
      R"({"name":"Default"})",
      R"([{"name":"Default","columns":[{"field":"gpu","width":90.0}],"filters":"x"}])",
      R"([{"name":"Default","columns":[{"field":"gpu","width":90.0}],"filters":[],"sort":{"field":"gpu"}}])",
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    storeText(QString::fromLatin1(text));
    const QByteArray before = fileBytes();
    GridHarness h;
    load(h);
    SavedViews::loadSort(h.grid, *store_, kKey);
    QTest::qWait(20);
    EXPECT_EQ(h.visibleFields().size(), 5);
    EXPECT_EQ(h.grid->columnWidth("gpu"), 200);
    EXPECT_FALSE(h.grid->sortedColumn().has_value());
    // A save needs to read the stored views first to keep the others. When it cannot, it writes
    // nothing, so a text it does not understand is not lost.
    save(h);
    EXPECT_EQ(storedText(), QString::fromLatin1(text));
    EXPECT_EQ(fileBytes(), before);
  }
}

TEST_F(SavedViewsTest, ABadColumnEntryStopsTheColumnStepThereButFiltersAndSortStillApply) {
  storeText(QStringLiteral(
      R"([{"name":"Default","columns":[{"field":"cc","width":111.0},{"field":"gpu","width":"wide"},{"field":"price","width":99.0}],)"
      R"("filters":[{"column":"cc","type":"regex","value":"DE"}],"sort":{"field":"rig_id","asc":false}}])"));
  GridHarness h;
  load(h);
  // Hiding uses every listed field; placing stops at the entry without a numeric width.
  EXPECT_EQ(h.visibleFields(), (QStringList{"cc", "gpu", "price"}));
  // cc comes before the bad entry and gets its 111. The entry for price comes after it, so price
  // keeps 200 instead of 99.
  EXPECT_EQ(h.grid->columnWidth("cc"), 111);
  EXPECT_EQ(h.grid->columnWidth("price"), 200);
  EXPECT_EQ(h.grid->filters(), (std::vector<GridFilterCondition>{{"cc", FilterType::Contains, "DE"}}))
      << "an unknown kind reads as contains";
  // The sorted column is hidden by the view, so no visible column matches it.
  EXPECT_FALSE(h.grid->sortedColumn().has_value());

  storeText(QStringLiteral(
      R"([{"name":"Default","columns":[{"field":"nope","width":1.0},{"field":"cc","width":90.0}],"filters":[],"sort":{"field":"cc","asc":true}}])"));
  GridHarness second;
  load(second);
  // The unknown field comes first, so no column is placed or resized. Hiding goes by the listed
  // names all the same and leaves only cc, which can then be sorted.
  EXPECT_EQ(second.visibleFields(), QStringList{"cc"});
  EXPECT_EQ(second.grid->columnWidth("cc"), 200) << "the entry after the unknown field is not applied";
  EXPECT_EQ(second.grid->sortedColumn(), (GridSortState{"cc", true}));
}

TEST_F(SavedViewsTest, LoadSortAppliesOnlyTheStoredSortAfterTheFrame) {
  storeText(QStringLiteral(
      R"([{"name":"Default","columns":[{"field":"gpu","width":90.0}],"filters":[{"column":"gpu","type":"equals","value":"x"}],"sort":{"field":"price","asc":true}}])"));
  GridHarness h;
  h.grid->sortDescending("rig_id");
  // The stored view also has a column width and a filter on "x"; the checks below show that
  // loadSort() leaves both alone.
  SavedViews::loadSort(h.grid, *store_, kKey);
  EXPECT_EQ(h.grid->sortedColumn(), (GridSortState{"rig_id", false})) << "not before the frame";
  QTest::qWait(20);
  EXPECT_EQ(h.grid->sortedColumn(), (GridSortState{"price", true}));
  EXPECT_TRUE(h.grid->filters().empty());
  EXPECT_EQ(h.visibleFields().size(), 5);

  SavedViews::loadSort(nullptr, *store_, kKey);  // no grid: nothing
}

TEST_F(SavedViewsTest, AViewOfThreeServerColumnsHidesTheOther38) {
  storeText(QStringLiteral(
      R"([{"name":"Default","columns":[{"field":"gpu","width":150.0},{"field":"rig_id","width":90.0},{"field":"spot_ormix_usd","width":210.0}],"filters":[],"sort":null}])"));
  DataGrid grid(ServersScreen::_initializeColumns(), {}, getGridConfig(false), GridSelectionMode::Single, {});
  grid.resize(1200, 400);
  grid.show();
  // Called directly, because load() takes a GridHarness and this grid has the real server columns.
  // The view has no filters and no sort, so there is nothing deferred to wait for.
  SavedViews::loadFiltersAndSort(&grid, *store_, kKey);
  const auto visible = grid.visibleColumns();
  ASSERT_EQ(visible.size(), 3u);
  EXPECT_EQ(visible[0].field, QStringLiteral("gpu"));
  EXPECT_EQ(visible[0].width, 150);
  EXPECT_EQ(visible[1].field, QStringLiteral("rig_id"));
  EXPECT_EQ(visible[1].width, 90);
  EXPECT_EQ(visible[2].field, QStringLiteral("spot_ormix_usd"));
  EXPECT_EQ(visible[2].width, 210);
  // Hidden columns stay part of the grid: 3 visible and 38 hidden make 41.
  EXPECT_EQ(grid.allColumns().size(), 41u);
}

TEST_F(SavedViewsTest, AViewThatWouldShowNoColumnKeepsTheDefaults) {
  const QStringList defaults = {"rig_id", "gpu", "price", "rented", "cc"};
  // One view lists no columns, the other only a field the grid does not have. Hiding everything
  // that is not listed would empty the grid in both cases, so the column step is skipped while the
  // filter on cc still applies.
  const char* stored[] = {
      R"([{"name":"Default","columns":[],"filters":[{"column":"cc","type":"equals","value":"DE"}],"sort":null}])",
      R"([{"name":"Default","columns":[{"field":"gone","width":120.0}],"filters":[{"column":"cc","type":"equals","value":"DE"}],"sort":null}])",
  };
  for (const char* text : stored) {
    storeText(QString::fromUtf8(text));
    GridHarness h;
    load(h);
    EXPECT_EQ(h.visibleFields().join(' ').toStdString(), defaults.join(' ').toStdString()) << text;
    EXPECT_EQ(h.grid->shownRowCount(), 2) << "the conditions still apply";
  }
}

TEST_F(SavedViewsTest, HidingEveryColumnCannotBeSaved) {
  GridHarness h;
  // The grid keeps its last visible column. cc is the last to be hidden, so it remains and is the
  // only column in the saved view.
  for (const QString field : {"rig_id", "gpu", "price", "rented", "cc"}) h.grid->hideColumn(field);
  save(h);
  EXPECT_TRUE(storedText().startsWith(R"([{"name":"Default","columns":[{"field":"cc","width":200.0}],)")) << storedText().toStdString();
}
