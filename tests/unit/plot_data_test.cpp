// What the GPU tab's plots are drawn from: a server row's point (price per GPU against mining
// revenue per GPU) and the renter's spend per day, with orders spread over the days they ran.

#include "domain/plots/daily_spend.h"
#include "domain/plots/rig_points.h"

#include <QDateTime>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

// ---- Points of the price/revenue scatter

struct PointCase {
  // Becomes the test's name suffix through the lambda that ends the instantiation, so it must be
  // unique among the cases and hold only letters, digits and underscores, as GoogleTest requires.
  const char* name;
  rig_points::Cells cells;
  // An empty optional means the row must give no point at all, which differs from a point at zero.
  std::optional<QPointF> expected;
};

class RigPoint : public ::testing::TestWithParam<PointCase> {};

TEST_P(RigPoint, FromTheRowsCells) {
  const PointCase& c = GetParam();
  const std::optional<QPointF> point = rig_points::point(c.cells);
  // Stops the test on a mismatch, so the dereferences of both optionals below are reached only
  // when both hold a point.
  ASSERT_EQ(point.has_value(), c.expected.has_value());
  if (point) {
    EXPECT_DOUBLE_EQ(point->x(), c.expected->x());
    EXPECT_DOUBLE_EQ(point->y(), c.expected->y());
  }
}

// A default-built value stands for a cell with nothing in it, as opposed to one that holds 0.0 or
// text.
const GridValue kNothing;

// The second cell is already a price per GPU and becomes x unchanged; the third is the whole
// server's revenue and is divided by the count in the fifth, so 6.0 over 4 GPUs gives y = 1.5. The
// first and fourth cells never enter the coordinates, but leaving either empty rejects the row. A
// zero count must be rejected before the division, and infinite or NaN prices must not reach the
// plot.
INSTANTIATE_TEST_SUITE_P(
    Cases, RigPoint,
    ::testing::Values(
        PointCase{"revenue_is_shared_by_the_gpus", {1.0, 0.5, 6.0, "ETH", 4},
                  QPointF(0.5, 1.5)},
        PointCase{"one_gpu", {1.0, 0.125, 2.25, "ETH", 1}, QPointF(0.125, 2.25)},
        PointCase{"whole_numbers_are_numbers_too", {1.0, GridValue(std::int64_t{2}), GridValue(std::int64_t{3}), "RVN", 1},
                  QPointF(2, 3)},
        PointCase{"a_server_priced_at_zero_is_placed_at_zero", {0.0, 0.0, 1.0, "ETH", 1}, QPointF(0, 1)},
        PointCase{"missing_price", {1.0, kNothing, 6.0, "ETH", 1}, std::nullopt},
        PointCase{"no_on_demand_price_is_not_free", {kNothing, 0.0, 6.0, "ETH", 1}, std::nullopt},
        PointCase{"missing_revenue", {1.0, 0.5, kNothing, "ETH", 1}, std::nullopt},
        PointCase{"price_that_is_text", {1.0, "cheap", 6.0, "ETH", 1}, std::nullopt},
        PointCase{"no_estimate_means_unknown_not_zero", {1.0, 0.5, 0.0, kNothing, 1}, std::nullopt},
        PointCase{"no_gpus", {1.0, 0.5, 6.0, "ETH", 0}, std::nullopt},
        PointCase{"price_per_gpu_of_no_gpus_is_infinite",
                  {1.0, std::numeric_limits<double>::infinity(), 6.0, "ETH", 1}, std::nullopt},
        PointCase{"not_a_number", {1.0, std::numeric_limits<double>::quiet_NaN(), 6.0, "ETH", 1}, std::nullopt}),
    [](const ::testing::TestParamInfo<PointCase>& info) { return std::string(info.param.name); });

// The count is the number of comma-separated names, so a text without a comma is one GPU. Blank
// text and an empty cell must give 0 rather than 1, because a count of 0 is what makes a row lose
// its point.
TEST(RigPoints, GpuCountReadsTheJoinedList) {
  EXPECT_EQ(rig_points::gpuCount(GridValue("RTX 4090, RTX 4090, RTX 4090, RTX 4090")), 4);
  EXPECT_EQ(rig_points::gpuCount(GridValue("RTX 4090, RTX 4090")), 2);
  EXPECT_EQ(rig_points::gpuCount(GridValue("H100")), 1);
  EXPECT_EQ(rig_points::gpuCount(GridValue("")), 0);
  EXPECT_EQ(rig_points::gpuCount(GridValue("  ")), 0);
  EXPECT_EQ(rig_points::gpuCount(GridValue()), 0);
}

// ---- Spend per day

const QTimeZone kUtc = QTimeZone::utc();
// A fixed day length works for the offsets below because UTC has no daylight saving changes.
constexpr std::int64_t kDay = 86400;
// 2026-12-17 12:00:00 UTC
const std::int64_t kNow = QDateTime(QDate(2026, 12, 17), QTime(12, 0), kUtc).toSecsSinceEpoch();
// Midnight UTC, 43200 seconds before the midday of kNow. It relies on being defined after kNow,
// since these constants are initialised in order of definition.
const std::int64_t kTodayStart = kNow - kDay / 2;
const daily_spend::UsdRates kRates = {{"ORMIX-Blockchain", 2.0}, {"bitcoin", 40000.0}};

// The spend is the total for the whole order in its own currency, ct its start in epoch seconds
// and mrl its length in seconds. With the default currency at 2.0 USD, expected amounts are twice
// the spend.
Order order(double spend, std::int64_t ct, std::int64_t mrl, QString currency = "ORMIX-Blockchain") {
  Order o;
  o.spend = spend;
  o.ct = ct;
  o.mrl = mrl;
  o.currency = std::move(currency);
  return o;
}

// USD per day index (0 = 29 days ago, 29 = today) that is not zero.
std::map<int, double> nonZeroDays(const daily_spend::Result& result) {
  std::map<int, double> days;
  // The comparison with zero is exact: a day that no order touched must hold precisely 0, or it
  // would show up here as an extra day.
  for (std::size_t i = 0; i < result.days.size(); ++i)
    if (result.days[i].usd != 0) days[static_cast<int>(i)] = result.days[i].usd;
  return days;
}

struct SpendCase {
  const char* name;
  std::vector<Order> orders;
  // Days not listed must have no spend.
  std::map<int, double> expected;  // day index -> USD
};

class SpendPerDay : public ::testing::TestWithParam<SpendCase> {};

TEST_P(SpendPerDay, SpreadsEachOrderOverTheDaysItRan) {
  const SpendCase& c = GetParam();
  const auto result = daily_spend::perDay(c.orders, kRates, kNow, kUtc);
  const auto days = nonZeroDays(result);
  // Equal sizes, together with finding each expected day below, prove that no other day received
  // spend.
  ASSERT_EQ(days.size(), c.expected.size());
  for (const auto& [day, usd] : c.expected) {
    ASSERT_TRUE(days.count(day)) << "day " << day;
    EXPECT_NEAR(days.at(day), usd, 1e-9) << "day " << day;
  }
}

// Spend is spread evenly over the time run: 4.0 over 12 hours split at midnight is 2.0 a side, or
// 4.0 USD each. A length of 0 leaves no time to spread over, yet the whole amount must still land
// on its day. With the largest 64-bit length, start plus length would overflow, so the expected
// 2.0 USD holds only if the end is limited to now without forming that sum.
INSTANTIATE_TEST_SUITE_P(
    Cases, SpendPerDay,
    ::testing::Values(
        SpendCase{"no_orders", {}, {}},
        SpendCase{"one_finished_order_within_a_day", {order(3.0, kTodayStart - kDay + 3600, 7200)}, {{28, 6.0}}},
        // 18:00 to 06:00 the next day: half before midnight, half after.
        SpendCase{"an_order_over_midnight_is_split",
                  {order(4.0, kTodayStart - 6 * 3600, 12 * 3600)}, {{28, 4.0}, {29, 4.0}}},
        // Created at 06:00 today with a day to run: the 6 hours until now carry all its spend.
        SpendCase{"a_running_order_counts_up_to_now", {order(1.5, kTodayStart + 6 * 3600, kDay)}, {{29, 3.0}}},
        SpendCase{"currency_is_converted", {order(0.0001, kTodayStart, 3600, "bitcoin")}, {{29, 4.0}}},
        SpendCase{"an_order_before_the_30_days_is_left_out", {order(5.0, kTodayStart - 40 * kDay, 3600)}, {}},
        // Ran 2 days, of which the last one lies within the 30 days.
        SpendCase{"an_order_that_reaches_into_the_30_days_counts_only_its_part",
                  {order(10.0, kTodayStart - 30 * kDay, 2 * kDay)}, {{0, 10.0}}},
        SpendCase{"a_created_now_order_counts_on_its_day", {order(1.0, kNow, 0)}, {{29, 2.0}}},
        SpendCase{"an_order_from_the_future_is_left_out", {order(1.0, kNow + 60, 3600)}, {}},
        SpendCase{"orders_on_the_same_day_add_up",
                  {order(1.0, kTodayStart, 3600), order(2.0, kTodayStart + 7200, 3600)}, {{29, 6.0}}},
        SpendCase{"a_huge_rental_length_runs_to_now",
                  {order(1.0, kTodayStart, std::numeric_limits<std::int64_t>::max())}, {{29, 2.0}}}),
    [](const ::testing::TestParamInfo<SpendCase>& info) { return std::string(info.param.name); });

// The range includes today, so its first day is 29 days back, and all 30 entries exist even
// without orders.
TEST(SpendPerDayDays, AreTheThirtyDaysUpToToday) {
  const auto result = daily_spend::perDay({}, kRates, kNow, kUtc);
  ASSERT_EQ(result.days.size(), 30u);
  EXPECT_EQ(result.days.front().date, QDate(2026, 11, 18));
  EXPECT_EQ(result.days.back().date, QDate(2026, 12, 17));
}

TEST(SpendPerDayDays, FollowTheZonesMidnight) {
  // 23:30 UTC on the 16th is already the 17th in Berlin: the order counts on the 17th there.
  const QTimeZone berlin("Europe/Berlin");
  ASSERT_TRUE(berlin.isValid());
  const std::int64_t ct = QDateTime(QDate(2026, 12, 16), QTime(23, 30), kUtc).toSecsSinceEpoch();
  // The order lasts 60 seconds and crosses midnight in neither zone, so its 2.0 USD stays whole
  // and only the day index moves.
  const auto inUtc = daily_spend::perDay({order(1.0, ct, 60)}, kRates, kNow, kUtc);
  const auto inBerlin = daily_spend::perDay({order(1.0, ct, 60)}, kRates, kNow, berlin);
  EXPECT_EQ(nonZeroDays(inUtc), (std::map<int, double>{{28, 2.0}}));
  EXPECT_EQ(nonZeroDays(inBerlin), (std::map<int, double>{{29, 2.0}}));
}

// Two orders share the unpriced currency, but its name must be reported once, and the priced order
// beside them still counts.
TEST(SpendPerDayCurrencies, WithoutAUsdPriceAreLeftOutAndNamed) {
  const auto result = daily_spend::perDay(
      {order(1.0, kTodayStart, 60), order(1.0, kTodayStart, 60, "dogecoin"), order(3.0, kTodayStart, 60, "dogecoin")},
      kRates, kNow, kUtc);
  EXPECT_EQ(nonZeroDays(result), (std::map<int, double>{{29, 2.0}}));
  EXPECT_EQ(result.unpricedCurrencies, QStringList{"dogecoin"});
}

TEST(SpendPerDayCurrencies, RatesOfThePricesFeed) {
  const auto rates = daily_spend::ratesOf(Prices{50000.0, 0.25});
  EXPECT_EQ(rates.value("bitcoin"), 50000.0);
  EXPECT_EQ(rates.value("ORMIX-Blockchain"), 0.25);
}

}  // namespace
