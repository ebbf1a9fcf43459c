/*
 * Checks the text forms in which saved grid views and their filter conditions are kept. Condition
 * kinds are mapped between text and enum in both directions. Lists of views are then written to
 * JSON and read back, which pins down the key order, the number format and what happens to a
 * missing sort or an extra key. Reading is strict about structure and throws FilterFormatError,
 * whereas an unknown condition kind is quietly accepted.
 */
#include "infrastructure/services/filters.h"
#include "infrastructure/services/json_text.h"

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
  for (const auto& [text, type] : table) {
    EXPECT_EQ(stringToFilterType(QString::fromLatin1(text)), type) << text;
    EXPECT_EQ(filterTypeToString(type), QString::fromLatin1(text));
  }
  // Matching is exact, including case and spaces: " equals" and "Equals" both fall back to
  // Contains instead of failing.
  for (const char* other : {"regex", "Equals", "STARTS_WITH", "", " equals"})
    EXPECT_EQ(stringToFilterType(QString::fromLatin1(other)), FilterType::Contains) << other;
}

TEST(SavedViewFormat, WritesKeysInOrderAndWidthsAsFloatingPoint) {
  Filter view;
  view.name = QStringLiteral("Default");
  // A Boost.JSON object keeps its keys in insertion order, so the order of these assignments is
  // the order expected in the text.
  boost::json::object column;
  column["field"] = "rig_id";
  // A double, and expected to be written as 200.0, not as 200 or in exponent form.
  column["width"] = 200.0;
  view.columns.emplace_back(column);
  boost::json::object condition;
  condition["column"] = "gpu";
  condition["type"] = "starts_with";
  condition["value"] = "RTX";
  view.filters.emplace_back(condition);
  view.sort = Sort{QStringLiteral("rig_id"), false};
  EXPECT_EQ(Filter::listToText({view}).toStdString(),
            R"([{"name":"Default","columns":[{"field":"rig_id","width":200.0}],)"
            R"("filters":[{"column":"gpu","type":"starts_with","value":"RTX"}],"sort":{"field":"rig_id","asc":false}}])");
  // A view without a sort still writes the key, with null as its value.
  view.sort.reset();
  EXPECT_NE(Filter::listToText({view}).indexOf(QStringLiteral("\"sort\":null")), -1);
}

TEST(SavedViewFormat, ReadsWellFormedListsAndDropsExtraKeys) {
  const auto views = Filter::listFromText(QStringLiteral(
      R"([{"name":"A","columns":[],"filters":[],"extra":1},{"name":"Default","columns":[{"field":"x","width":80}],"filters":[],"sort":{"field":"x","asc":true}}])"));
  ASSERT_EQ(views.size(), 2u);
  EXPECT_EQ(views[0].name, QStringLiteral("A"));
  // A missing sort key reads as no sort, not as an error.
  EXPECT_FALSE(views[0].sort.has_value());
  ASSERT_TRUE(views[1].sort.has_value());
  EXPECT_EQ(views[1].sort->field, QStringLiteral("x"));
  EXPECT_EQ(Filter::listToText(views).indexOf(QStringLiteral("extra")), -1);
}

TEST(SavedViewFormat, RejectsMalformedStoredTexts) {
  // Each text breaks one rule: the top level is an array of objects, the name is a text, columns
  // and filters are both present, and columns is an array. A sort may be left out, but one that is
  // given needs a text field and an asc value.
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
  // Null has to be accepted because that is what listToText writes for a view without a sort.
  EXPECT_NO_THROW(Filter::listFromText(QStringLiteral(R"([{"name":"Default","columns":[],"filters":[],"sort":null}])")));
}
