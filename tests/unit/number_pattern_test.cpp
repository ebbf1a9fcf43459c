/*
 * Checks how a NumberPattern built from a text such as "#,###.##" rounds and writes doubles. One
 * table of cases drives format(), plainText() and normalise() together, so the grouped text, the
 * ungrouped text and the rounded number must agree on each value. Further tests cover values that
 * are not finite and what is read from the pattern itself.
 */
#include "foundation/number_pattern.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using text_forms::NumberPattern;

namespace {

struct Case {
  const char* pattern;
  double value;
  const char* shown;
  const char* plain;  // the rounded number's own text form
};

// The decimals of a pattern are an upper limit: 2.0 gives "2", not "2.00". 1.005 is stored
// slightly below its written value, so rounding the binary number would give 1 and not 1.01. 1e20
// lies beyond 64-bit integers.
const Case kCases[] = {
    {"#,###.##", 1234567.891, "1,234,567.89", "1234567.89"},
    {"#,###", 1234567.891, "1,234,568", "1234568"},
    {"#,###", 2.5, "3", "3"},
    {"#,###", -2.5, "-3", "-3"},
    {"#,###", 0.49, "0", "0"},
    {"#,###.##", 0.1, "0.1", "0.1"},
    {"#,###.##", 0.5, "0.5", "0.5"},
    {"#,###.##", 2.0, "2", "2"},
    {"#,###.##", 0.0, "0", "0"},
    {"#,###.##", -0.001, "0", "0"},  // rounds to zero: no "-0"
    {"#,###.##", 12.3456, "12.35", "12.35"},
    {"#,###.##", 12.345, "12.35", "12.35"},  // half away from zero on the written decimal
    {"#,###.##", 1.005, "1.01", "1.01"},
    {"#,###.##", -1.005, "-1.01", "-1.01"},
    {"#,###.##", 999.995, "1,000", "1000"},
    {"#,###.##", 99999.999, "100,000", "100000"},
    {"#,###.#", 0.05, "0.1", "0.1"},
    {"#,###.#", 11.8, "11.8", "11.8"},
    {"#,###.####", 3.14159265, "3.1416", "3.1416"},
    {"#,###.########", 0.00000001, "0.00000001", "0.00000001"},
    {"#,###.########", 0.000000004, "0", "0"},
    {"#,###.########", 1e-7, "0.0000001", "0.0000001"},
    {"#.##", 1234.567, "1234.57", "1234.57"},
    {"#.##", 0.999, "1", "1"},
    {"#,###", 999.0, "999", "999"},
    {"#,###", 1000.0, "1,000", "1000"},
    {"#,###", -1234.5, "-1,235", "-1235"},
    {"#,###", 100000.0, "100,000", "100000"},
    {"#,###", 1e20, "100,000,000,000,000,000,000", "100000000000000000000"},
};

}  // namespace

TEST(NumberPattern, FormatsAndRoundsHalfAwayFromZero) {
  for (const auto& c : kCases) {
    const NumberPattern pattern(QString::fromLatin1(c.pattern));
    SCOPED_TRACE(std::string(c.pattern) + " " + std::to_string(c.value));
    EXPECT_EQ(pattern.format(c.value).toStdString(), c.shown);
    EXPECT_EQ(pattern.plainText(c.value).toStdString(), c.plain);
    // normalise() must give the number that plainText() spells, so reading the expected text back
    // serves as its expectation.
    EXPECT_DOUBLE_EQ(pattern.normalise(c.value), QString::fromLatin1(c.plain).toDouble());
  }
}

TEST(NumberPattern, NonFiniteValuesShowAndNormaliseAsZero) {
  const NumberPattern pattern(QStringLiteral("#,###.##"));
  for (const double v : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                         -std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(pattern.format(v), QStringLiteral("0"));
    EXPECT_EQ(pattern.normalise(v), 0.0);
  }
}

// Decimals are the places after the point, and the comma switches grouping on.
TEST(NumberPattern, ReadsDecimalsAndGroupingFromThePattern) {
  EXPECT_EQ(NumberPattern(QStringLiteral("#,###")).decimals(), 0);
  EXPECT_EQ(NumberPattern(QStringLiteral("#,###.########")).decimals(), 8);
  EXPECT_TRUE(NumberPattern(QStringLiteral("#,###.#")).grouping());
  EXPECT_FALSE(NumberPattern(QStringLiteral("#.##")).grouping());
}
