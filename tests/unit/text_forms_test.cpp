#include "foundation/json_text.h"
#include "foundation/text_forms.h"

#include <QDateTime>
#include <QTimeZone>
#include <boost/json.hpp>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

TEST(TextFormsTest, DoublesInTheProgramsTextForm) {
  const std::vector<std::pair<double, std::string>> cases = {
      {200.0, "200.0"}, {0.5, "0.5"}, {120.0, "120.0"}, {1.2e-7, "1.2e-7"}, {1e-7, "1e-7"},
      {0.000001, "0.000001"}, {1e21, "1e+21"}, {123456789012345680000.0, "123456789012345680000.0"},
      {-2.5, "-2.5"}, {0.0, "0.0"}, {-0.0, "-0.0"}, {0.1 + 0.2, "0.30000000000000004"},
      {std::nan(""), "NaN"}, {std::numeric_limits<double>::infinity(), "Infinity"},
      {-std::numeric_limits<double>::infinity(), "-Infinity"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(text_forms::doubleToText(value), text) << value;
}

TEST(TextFormsTest, DurationsAndDates) {
  EXPECT_EQ(text_forms::durationHms(0), "00:00:00");
  EXPECT_EQ(text_forms::durationHms(3661), "01:01:01");
  EXPECT_EQ(text_forms::durationHms(360000), "100:00:00");
  EXPECT_EQ(text_forms::durationHms(-5), "00:00:00");
  EXPECT_EQ(text_forms::localDateTime(0).size(), 23);
}

// Many instants at once give the texts of one at a time, across changes to and from summer time
// (whole hours, and the half hour of Lord Howe Island), far dates and the local zone.
TEST(TextFormsTest, LocalDateTimesMatchOneAtATime) {
  const QString form = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");
  std::vector<std::int64_t> instants = {0, -1, 1, 86'399'999, -86'400'000, 1'714'563'910'123, -30'610'224'000'001,
                                        -30'610'224'000'000, 253'402'300'799'999, 253'402'300'800'000, -62'135'596'800'000,
                                        std::numeric_limits<std::int64_t>::max() / 2, std::numeric_limits<std::int64_t>::min() / 2};
  // Every 7 minutes and 13 seconds through 2026, which holds each zone's changes.
  for (std::int64_t ms = 1'767'225'600'000; ms < 1'798'761'600'000; ms += 433'000) instants.push_back(ms);
  for (const char* zoneName : {"Europe/Berlin", "America/St_Johns", "Australia/Lord_Howe", "UTC"}) {
    const QTimeZone zone(zoneName);
    ASSERT_TRUE(zone.isValid()) << zoneName;
    text_forms::LocalDateTimes texts(zone);
    int wrong = 0;
    for (std::int64_t ms : instants) {
      const QString expected = QDateTime::fromMSecsSinceEpoch(ms, zone).toString(form);
      if (texts.text(ms) != expected && ++wrong <= 3) ADD_FAILURE() << zoneName << " " << ms << ": " << texts.text(ms).toStdString() << " vs " << expected.toStdString();
    }
  }
  text_forms::LocalDateTimes local;
  for (std::int64_t ms : instants) ASSERT_EQ(local.text(ms), text_forms::localDateTime(ms)) << ms;
}

TEST(JsonTextTest, WritesNumbersInTheProgramsFormAndKeepsKeyOrder) {
  boost::json::object object;
  object["z"] = 200.0;
  object["a"] = 0.5;
  object["n"] = 7;
  object["s"] = "quote \" and \\ and \n";
  object["l"] = boost::json::array{true, nullptr, 1e-7};
  object["bad"] = std::nan("");
  EXPECT_EQ(json_text::write(object), R"({"z":200.0,"a":0.5,"n":7,"s":"quote \" and \\ and \n","l":[true,null,1e-7],"bad":null})");
}

TEST(JsonTextTest, ParseReportsMalformedText) {
  EXPECT_THROW(json_text::parse("{\"a\":"), std::runtime_error);
  EXPECT_EQ(json_text::parse("[1,2]").as_array().size(), 2u);
}

// Stored texts are written back from what was read: a number must read as the double nearest
// to its text, or each write moves it by a unit in the last place.
TEST(JsonTextTest, NumbersReadBackAsTheyWereWritten) {
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {"0.9400000000000001", 0.9400000000000001},
      {"21e+300", 21e300},
      {"195516666666666666666666666666666616", 195516666666666666666666666666666616.0},
      {"1e-7", 1e-7},
      {"-0.1", -0.1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const boost::json::value read = json_text::parse(std::string("[") + c.text + "]");
    ASSERT_TRUE(read.at(0).is_double());
    EXPECT_EQ(read.at(0).get_double(), c.value);
    const std::string written = json_text::write(read);
    EXPECT_EQ(json_text::parse(written), read);
    EXPECT_EQ(json_text::write(json_text::parse(written)), written);
  }
}

TEST(JsonTextTest, DisplayText) {
  EXPECT_EQ(json_text::displayText(boost::json::value("abc")), "abc");
  EXPECT_EQ(json_text::displayText(boost::json::value(2.0)), "2.0");
  EXPECT_EQ(json_text::displayText(boost::json::value(7)), "7");
  EXPECT_EQ(json_text::displayText(boost::json::value(nullptr)), "null");
  EXPECT_EQ(json_text::displayText(boost::json::value(true)), "true");
}

// The number form has a quick path for values with few decimals and a general one: both must
// write what the shortest round-trip digits give, for every kind of double.
TEST(TextFormsTest, DoublesMatchTheShortestRoundTripDigitsEverywhere) {
  auto reference = [](double value) {
    char buffer[400];
    const double magnitude = std::fabs(value);
    // Above 1e15 to_chars writes every digit of a whole number where the program's form writes
    // the shortest digits and zeros (as JavaScript does); the table above covers those.
    if (magnitude != 0.0 && (magnitude < 1e-6 || magnitude >= 1e15)) return text_forms::doubleToText(value);
    // Shortest fixed digits that read back as the value; whole numbers get ".0".
    std::string text(buffer, std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed).ptr);
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
  };
  std::mt19937_64 random(7);
  std::vector<double> values = {0.0, -0.0, 1e-6, 9.999999e-7, 1e15, 1e15 - 1, 999999999999999.9, 0.1 + 0.2, 12.34, -0.125,
                                123456789.123456, 0.000001, 5e-324, 1.7976931348623157e308};
  for (int i = 0; i < 200000; ++i) {
    const int k = static_cast<int>(random() % 12);
    const auto n = static_cast<std::int64_t>(random() % 10'000'000'000'000'000ULL);
    values.push_back((i % 2 ? -1.0 : 1.0) * static_cast<double>(n % (std::int64_t(1) << (random() % 60))) / std::pow(10.0, k));
    double bits;
    const std::uint64_t raw = random();
    std::memcpy(&bits, &raw, sizeof bits);
    if (std::isfinite(bits)) values.push_back(bits);
  }
  int wrong = 0;
  for (const double value : values) {
    char out[text_forms::kDoubleTextMax];
    const std::string written(out, text_forms::writeDouble(value, out));
    if (written != reference(value) && ++wrong <= 10) ADD_FAILURE() << written << " for " << reference(value);
    if (std::strtod(written.c_str(), nullptr) != value && ++wrong <= 10) ADD_FAILURE() << written << " does not read back";
  }
}
