/*
 * Checks how saved views (columns, filters and sort) become JSON text and are read back, and how
 * the default view is kept in the preferences. The format tests pin what Filter::listToText writes
 * and what Filter::listFromText accepts, converts, drops or refuses by throwing. The store test
 * puts such a list under one preferences key, where writeDefault replaces the first view named
 * "Default" or appends one, and readDefault finds that same view. Where the stored text is no list
 * of views, the store functions do not throw: the write leaves it alone and the read gives no
 * view.
 */
#include "infrastructure/services/saved_view_store.h"
#include "foundation/json_text.h"
#include "infrastructure/storage/preferences_store.h"
#include "support/qt_wait.h"
#include "support/temp_config.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>

TEST(FilterKinds, TextsMapBothWaysAndUnknownTextsAreContains) {
  const std::pair<const char*, FilterType> table[] = {
      {"contains", FilterType::Contains},
      {"equals", FilterType::Equals},
      {"starts_with", FilterType::StartsWith},
      {"ends_with", FilterType::EndsWith},
      {"greater_than", FilterType::GreaterThan},
      {"greater_than_or_equal_to", FilterType::GreaterThanOrEqualTo},
      {"less_than", FilterType::LessThan},
      {"less_than_or_equal_to", FilterType::LessThanOrEqualTo},
  };
  // Both directions are checked from one table, so a text changed on one side only fails here.
  for (const auto& [text, type] : table) {
    EXPECT_EQ(stringToFilterType(QString::fromLatin1(text)), type) << text;
    EXPECT_EQ(filterTypeToString(type), QString::fromLatin1(text));
  }
  // Matching is exact: a capital letter or a leading space is enough to make "equals" unknown, and
  // it then reads as Contains.
  for (const char* other : {"regex", "Equals", "STARTS_WITH", "", " equals"})
    EXPECT_EQ(stringToFilterType(QString::fromLatin1(other)), FilterType::Contains) << other;
}

TEST(SavedViewFormat, WritesKeysInOrderAndWidthsAsFloatingPoint) {
  Filter view(QStringLiteral("Default"), {{QStringLiteral("rig_id"), 200.0}},
              {{QStringLiteral("gpu"), FilterType::StartsWith, QStringLiteral("RTX")}}, Sort{QStringLiteral("rig_id"), false});
  // The whole text is compared, so key order and spacing count, and a whole width must keep its
  // decimal point: 200.0, not 200.
  EXPECT_EQ(Filter::listToText({view}).toStdString(),
            R"([{"name":"Default","columns":[{"field":"rig_id","width":200.0}],)"
            R"("filters":[{"column":"gpu","type":"starts_with","value":"RTX"}],"sort":{"field":"rig_id","asc":false}}])");
  view.sort.reset();
  // A view without a sort still writes the key, with null as its value.
  EXPECT_NE(Filter::listToText({view}).indexOf(QStringLiteral("\"sort\":null")), -1);
}

TEST(SavedViewFormat, EntriesReadBackAsTypedValues) {
  const auto views = Filter::listFromText(QStringLiteral(
      R"([{"name":"Default","columns":[{"field":"gpu","width":120.5},{"field":7,"width":80},{"width":"wide"},{"field":"cc"}],)"
      R"("filters":[{"column":"__all_columns__","type":"greater_than","value":"1.5"},{"column":"gpu","type":"regex","value":3},{}]}])"));
  ASSERT_EQ(views.size(), 1u);
  // The number 7 becomes the text "7", and the entry with no field gets the text "null". Width 80
  // reads as 80.0, while "wide" and a missing width both give no width.
  const std::vector<SavedColumn> columns = {
      {"gpu", 120.5}, {"7", 80.0}, {"null", std::nullopt}, {"cc", std::nullopt}};
  EXPECT_EQ(views[0].columns(), columns) << "texts in their text form; a width that is not a number is none";
  // The unknown type "regex" and the missing type of the empty object both fall back to Contains;
  // the value 3 becomes "3", and absent texts become "null".
  const std::vector<SavedCondition> conditions = {
      {"__all_columns__", FilterType::GreaterThan, "1.5"},
      {"gpu", FilterType::Contains, "3"},
      {"null", FilterType::Contains, "null"},
  };
  EXPECT_EQ(views[0].conditions(), conditions);
}

TEST(SavedViewFormat, ViewsThatAreOnlyReadAreWrittenBackByteForByte) {
  // Entries with extra keys or odd values, as older programs or hand edits left them.
  const QString stored = QStringLiteral(
      R"([{"name":"A","columns":[{"field":"gpu","width":80,"pinned":true},{"field":1}],)"
      R"("filters":[{"column":"gpu","type":"regex","value":"x","note":"old"}],"sort":null},)"
      R"({"name":"Default","columns":[],"filters":[],"sort":{"field":"gpu","asc":true}}])");
  // Typed values alone could not give this text back: width 80 would turn into 80.0, "regex" into
  // "contains", field 1 into "1", and "pinned" and "note" would vanish. Column and filter entries
  // that were only read must therefore be written in their stored form.
  EXPECT_EQ(Filter::listToText(Filter::listFromText(stored)), stored);
}

TEST(SavedViewFormat, ReadsWellFormedListsAndDropsExtraKeys) {
  const auto views = Filter::listFromText(QStringLiteral(
      R"([{"name":"A","columns":[],"filters":[],"extra":1},{"name":"Default","columns":[{"field":"x","width":80}],"filters":[],"sort":{"field":"x","asc":true}}])"));
  ASSERT_EQ(views.size(), 2u);
  EXPECT_EQ(views[0].name, QStringLiteral("A"));
  EXPECT_FALSE(views[0].sort.has_value());
  ASSERT_TRUE(views[1].sort.has_value());
  EXPECT_EQ(views[1].sort->field, QStringLiteral("x"));
  // Extra keys of the view itself are dropped, unlike extra keys inside its column and filter
  // entries, which the test above expects to survive.
  EXPECT_EQ(Filter::listToText(views).indexOf(QStringLiteral("extra")), -1);
}

TEST(SavedViewFormat, RejectsMalformedStoredTexts) {
  // The frame of a view is strict where its entries are lenient: a sort field of 1 is refused,
  // though a column field of 7 reads as "7". A sort object also needs both its keys.
  const char* bad[] = {
      "not json",
      "{}",
      "[1]",
      R"([{"columns":[],"filters":[]}])",
      R"([{"name":1,"columns":[],"filters":[]}])",
      R"([{"name":"Default","columns":{},"filters":[]}])",
      R"([{"name":"Default","columns":[]}])",
      R"([{"name":"Default","columns":[],"filters":[],"sort":{"field":"x"}}])",
      R"([{"name":"Default","columns":[],"filters":[],"sort":{"field":1,"asc":true}}])",
      R"([{"name":"Default","columns":[],"filters":[],"sort":"x"}])",
  };
  for (const char* text : bad)
    EXPECT_THROW(Filter::listFromText(QString::fromLatin1(text)), FilterFormatError) << text;
  // An explicit null is a valid way to say there is no sort, just as leaving the key out is.
  EXPECT_NO_THROW(Filter::listFromText(QStringLiteral(R"([{"name":"Default","columns":[],"filters":[],"sort":null}])")));
}

TEST(SavedViewStore, WritesTheDefaultViewInPlaceAndLeavesUnreadableTextsAlone) {
  TempConfig config;
  auto store = config.open();
  const QString key = QStringLiteral("servers_filters");
  // The name is left empty, yet the expected texts say "Default": writeDefault sets the name
  // itself.
  const Filter next(QString(), {{QStringLiteral("gpu"), 90.0}}, {}, std::nullopt);
  struct Case {
    const char* stored;    // nullptr: the key is absent
    const char* expected;  // what is stored afterwards
  };
  // In order: no key gives a new list; with two "Default" views only the first is replaced, in its
  // place, and the others keep their bytes, such as field 1 and width 1; without a "Default" one
  // is appended; an object instead of a list stays as it was.
  const Case cases[] = {
      {nullptr, R"([{"name":"Default","columns":[{"field":"gpu","width":90.0}],"filters":[],"sort":null}])"},
      {R"([{"name":"A","columns":[{"field":1}],"filters":[],"sort":null},{"name":"Default","columns":[],"filters":[],"sort":null},{"name":"Default","columns":[{"field":"x","width":1}],"filters":[],"sort":null}])",
       R"([{"name":"A","columns":[{"field":1}],"filters":[],"sort":null},{"name":"Default","columns":[{"field":"gpu","width":90.0}],"filters":[],"sort":null},{"name":"Default","columns":[{"field":"x","width":1}],"filters":[],"sort":null}])"},
      {R"([{"name":"A","columns":[],"filters":[],"sort":null}])",
       R"([{"name":"A","columns":[],"filters":[],"sort":null},{"name":"Default","columns":[{"field":"gpu","width":90.0}],"filters":[],"sort":null}])"},
      {R"({"name":"Default"})", R"({"name":"Default"})"},
  };
  for (const auto& c : cases) {
    // The cases share one store, so the absent case has to remove the key instead of relying on a
    // fresh start.
    if (c.stored) test_support::await(store->setString(key, QString::fromUtf8(c.stored)));
    else test_support::await(store->remove(key));
    test_support::await(saved_view_store::writeDefault(*store, key, next));
    EXPECT_EQ(store->getString(key).value_or(QString()).toStdString(), c.expected) << (c.stored ? c.stored : "absent");
  }
  // The first "Default" is the one read.
  test_support::await(store->setString(key, QString::fromUtf8(cases[1].stored)));
  const auto view = saved_view_store::readDefault(*store, key);
  ASSERT_TRUE(view.has_value());
  // Of the two "Default" views in cases[1], the first has no columns and the second has "x", so an
  // empty list shows which one was read.
  EXPECT_TRUE(view->columns().empty());
  // Valid JSON and a list, but its entry is not an object, so no view can be read from it.
  test_support::await(store->setString(key, QStringLiteral("[1]")));
  EXPECT_FALSE(saved_view_store::readDefault(*store, key).has_value());
}
