// Watch-list alerts: what a reload of the servers feed says about the watched rigs, when an
// alert is raised (once, as its condition starts to hold), and the stored limits.

#include "infrastructure/services/watch_alert_settings.h"

#include "infrastructure/storage/preferences_store.h"
#include "support/full_disk.h"
#include "support/qt_wait.h"
#include "support/temp_config.h"

#include <gtest/gtest.h>
#include <limits>

using test_support::await;
using watch_alerts::Alert;
using watch_alerts::RigState;

namespace {

// Feeds small hand-made server tables through watch_alerts and checks the alerts that come out,
// then checks the limits and the reload interval kept in a preferences store. servers() turns rows
// into a GridTable, observe() reduces that table to the states of the watched rigs, and
// Tracker::update() sets those states against what it remembers from earlier calls. Because the
// tracker carries state, the reloads of a case must run in order on one tracker. The storage tests
// open the same temporary configuration a second time to act out a restart.
struct ServerRow {
  GridValue rigId;
  const char* rented;  // nullptr: the field is absent
  // A null price, written GridValue() in the cases, leaves its cell unset, just as a null rented
  // does.
  GridValue onDemand;
  GridValue spot;
};

// The column numbers given to set() follow the order of the names here: 0 is the rig id, 1 rented,
// 2 on demand, 3 spot. Reordering the names means changing the numbers too.
GridTable servers(const std::vector<ServerRow>& rows) {
  GridTable table({QStringLiteral("rig_id"), QStringLiteral("rented"), QStringLiteral("on_demand_ormix_usd_gpu"),
                   QStringLiteral("spot_ormix_usd_gpu")});
  for (const ServerRow& row : rows) {
    const std::size_t r = table.addRows();
    table.set(r, 0, row.rigId);
    // Absent values are skipped, not written as empty text, so a case can tell a missing field
    // from a filled one; rig 7 below depends on this.
    if (row.rented) table.set(r, 1, QString::fromUtf8(row.rented));
    if (!row.onDemand.isNull()) table.set(r, 2, row.onDemand);
    if (!row.spot.isNull()) table.set(r, 3, row.spot);
  }
  return table;
}

// Keeps the order of the alerts, so comparing the result also checks which alert comes first.
QStringList texts(const std::vector<Alert>& alerts) {
  QStringList out;
  for (const Alert& alert : alerts) out << alert.text();
  return out;
}

}  // namespace

TEST(WatchAlertsObserveTest, ReadsOnlyWatchedRigsAndTheirUsablePrices) {
  const double inf = std::numeric_limits<double>::infinity();
  // Ids arrive as numbers or as text, while the watched ids are texts: number 5 has to match "5",
  // and text "A-12" has to match itself.
  const GridTable table = servers({
      {std::int64_t(5), "false", 0.3, 0.2},
      {std::int64_t(6), "true", 0.1, GridValue()},
      {std::int64_t(7), nullptr, 0.0, inf},  // no on-demand price, no GPUs
      {std::int64_t(8), "false", 0.1, 0.1},  // not watched
      {GridValue(), "false", 0.1, 0.1},      // no id
      {GridValue("A-12"), "true", 0.1, 0.1},  // an id sent as text
  });
  // "08" is not rig 8: ids are compared as written.
  const auto states = watch_alerts::observe(table, {"5", "6", "7", "99", "08", "A-12"});
  // Six ids are watched and four come back: 5, 6, 7 and A-12. There is no row for 99, and 08
  // matches none. A wrong size ends the test here, before the lookups with at().
  ASSERT_EQ(states.size(), 4u) << "a watched rig the feed does not list is left out";
  EXPECT_FALSE(states.at("A-12").rentable);
  EXPECT_TRUE(states.at("5").rentable);
  // Compared exactly, so a price has to come through observe() without rounding.
  EXPECT_EQ(states.at("5").onDemandUsdPerGpu, 0.3);
  EXPECT_EQ(states.at("5").spotUsdPerGpu, 0.2);
  EXPECT_FALSE(states.at("6").rentable);
  EXPECT_FALSE(states.at("6").spotUsdPerGpu.has_value());
  EXPECT_TRUE(states.at("7").rentable) << "without a \"rented\" field a listed rig counts as rentable";
  EXPECT_FALSE(states.at("7").onDemandUsdPerGpu.has_value()) << "0 means no price";
  EXPECT_FALSE(states.at("7").spotUsdPerGpu.has_value()) << "an infinite price per GPU is no price";
  EXPECT_TRUE(watch_alerts::observe(table, {}).empty());
}

// Each case is a run of reloads; the alerts of each reload are checked.
TEST(WatchAlertsTrackerTest, RaisesEachAlertOnceWhenItsConditionStartsToHold) {
  // One look at the feed, with the limits in force at that moment and the texts it must raise.
  // Limits belong to the reload, not to the case, so a case can set one midway.
  struct Reload {
    std::vector<ServerRow> rows;
    std::map<QString, double> limits;
    QStringList expected;
  };
  // The watched set stays the same through a case; a rig leaving the list is tested separately
  // below.
  struct Case {
    const char* name;
    std::set<QString> watched;
    std::vector<Reload> reloads;
  };
  const QString free5 = "Watch-listed rig 5 can be rented now.";
  // Freeing needs an earlier look at which the rig was not free, while a low price is told even at
  // the first look. With a limit of 0.35, a price of 0.3 raises an alert, 0.31 next raises none
  // because the condition still holds, and only after a rise to 0.4 does 0.2 raise one again.
  // Texts shorten prices: 0.12345 is told as $0.1235.
  const std::vector<Case> cases = {
      {"a rig free at the first look did not become free",
       {"5"},
       {{{{std::int64_t(5), "false", 0.5, GridValue()}}, {}, {}}}},
      {"rented, then free: one alert; staying free: no more",
       {"5"},
       {{{{std::int64_t(5), "true", 0.5, GridValue()}}, {}, {}},
        {{{std::int64_t(5), "false", 0.5, GridValue()}}, {}, {free5}},
        {{{std::int64_t(5), "false", 0.5, GridValue()}}, {}, {}}}},
      {"not listed, then listed and free",
       {"5"},
       {{{}, {}, {}}, {{{std::int64_t(5), "false", 0.5, GridValue()}}, {}, {free5}}}},
      {"free, gone, back: freed again",
       {"5"},
       {{{{std::int64_t(5), "false", 0.5, GridValue()}}, {}, {}},
        {{}, {}, {}},
        {{{std::int64_t(5), "false", 0.5, GridValue()}}, {}, {free5}}}},
      {"a price already below the limit is told at the first look, once",
       {"5"},
       {{{{std::int64_t(5), "false", 0.3, GridValue()}}, {{"5", 0.35}}, {"Rig 5: on demand $0.3 per GPU, below $0.35."}},
        {{{std::int64_t(5), "false", 0.31, GridValue()}}, {{"5", 0.35}}, {}}}},
      {"the price rises above and falls again",
       {"5"},
       {{{{std::int64_t(5), "false", 0.3, GridValue()}}, {{"5", 0.35}}, {"Rig 5: on demand $0.3 per GPU, below $0.35."}},
        {{{std::int64_t(5), "false", 0.4, GridValue()}}, {{"5", 0.35}}, {}},
        {{{std::int64_t(5), "false", 0.2, GridValue()}}, {{"5", 0.35}}, {"Rig 5: on demand $0.2 per GPU, below $0.35."}}}},
      {"a price equal to the limit is not below it",
       {"5"},
       {{{{std::int64_t(5), "false", 0.35, 0.35}}, {{"5", 0.35}}, {}}}},
      {"spot and on demand are told apart; freeing first",
       {"5"},
       {{{{std::int64_t(5), "true", 0.5, 0.5}}, {{"5", 0.35}}, {}},
        {{{std::int64_t(5), "false", 0.1, 0.12345}},
         {{"5", 0.35}},
         {free5, "Rig 5: on demand $0.1 per GPU, below $0.35.", "Rig 5: spot $0.1235 per GPU, below $0.35."}}}},
      {"a limit set later is judged at the next reload",
       {"5"},
       {{{{std::int64_t(5), "false", 0.3, GridValue()}}, {}, {}},
        {{{std::int64_t(5), "false", 0.3, GridValue()}}, {{"5", 0.5}}, {"Rig 5: on demand $0.3 per GPU, below $0.5."}}}},
      {"rigs off the watch list are not told",
       {"6"},
       {{{{std::int64_t(5), "true", 0.5, GridValue()}}, {{"5", 1.0}}, {}},
        {{{std::int64_t(5), "false", 0.1, GridValue()}}, {{"5", 1.0}}, {}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One tracker per case, kept over all its reloads: a new one for each reload would make every
    // look a first look, and no rig would ever be told as freed.
    watch_alerts::Tracker tracker;
    for (std::size_t i = 0; i < c.reloads.size(); ++i) {
      SCOPED_TRACE("reload " + std::to_string(i + 1));
      const Reload& reload = c.reloads[i];
      // The watched set goes to both calls. observe() uses it to pick rows; update() needs it to
      // tell a watched rig missing from the feed, whose return free is an alert, from a rig taken
      // off the list.
      const auto alerts =
          tracker.update(c.watched, watch_alerts::observe(servers(reload.rows), c.watched), reload.limits);
      EXPECT_EQ(texts(alerts), reload.expected);
    }
  }
}

TEST(WatchAlertsTrackerTest, ARigPutBackOnTheListStartsAfresh) {
  watch_alerts::Tracker tracker;
  const GridTable rented = servers({{std::int64_t(5), "true", 0.5, GridValue()}});
  const GridTable free = servers({{std::int64_t(5), "false", 0.5, GridValue()}});
  tracker.update({"5"}, watch_alerts::observe(rented, {"5"}), {});
  // The update with an empty watch list is what makes the tracker forget rig 5. Without it, going
  // from rented to free would raise an alert.
  tracker.update({}, {}, {});
  EXPECT_TRUE(tracker.update({"5"}, watch_alerts::observe(free, {"5"}), {}).empty())
      << "after leaving the list, the next look is a first look again";
}

class WatchAlertLimitsTest : public ::testing::Test {
 protected:
  // Must stay above store, which is opened from it; members are destroyed in reverse order, so the
  // store goes first.
  TempConfig config;
  std::unique_ptr<PreferencesStore> store = config.open();
};

TEST_F(WatchAlertLimitsTest, LimitsAreStoredPerRigAndSurviveARestart) {
  EXPECT_TRUE(watch_alerts::readLimits(*store).empty());
  await(watch_alerts::setLimit(*store, "5", 0.35));
  // A tiny value checks that a limit written as text reads back as the same double.
  await(watch_alerts::setLimit(*store, "12345", 1e-7));
  await(watch_alerts::setLimit(*store, "5", 0.3));
  // nullopt removes a limit; for a rig that has none it adds no entry.
  await(watch_alerts::setLimit(*store, "9", std::nullopt));
  const std::map<QString, double> expected{{"5", 0.3}, {"12345", 1e-7}};
  EXPECT_EQ(watch_alerts::readLimits(*store), expected);
  // The old store is gone before the new one opens, so the limits can come only from what was
  // saved.
  store.reset();
  store = config.open();
  EXPECT_EQ(watch_alerts::readLimits(*store), expected) << "read back exactly from the file";
  await(watch_alerts::setLimit(*store, "5", std::nullopt));
  EXPECT_EQ(watch_alerts::readLimits(*store), (std::map<QString, double>{{"12345", 1e-7}}));
}

TEST_F(WatchAlertLimitsTest, ALimitTheDiskRefusesIsToldAndLeavesTheStoredOnesAsTheyWere) {
  await(watch_alerts::setLimit(*store, "5", 0.35));
  const std::map<QString, double> before{{"5", 0.35}};
  {
    // The inner block bounds the life of this object: both calls run while it exists, the reads
    // and the reopening after it is gone.
    test_support::FullDisk full(16);
    // One call adds a limit and the other removes one; neither may leave its change behind in
    // memory when the write fails.
    EXPECT_THROW(await(watch_alerts::setLimit(*store, "6", 0.2)), std::exception);
    EXPECT_THROW(await(watch_alerts::setLimit(*store, "5", std::nullopt)), std::exception);
  }
  EXPECT_EQ(watch_alerts::readLimits(*store), before) << "the running program keeps what the file has";
  store.reset();
  store = config.open();
  EXPECT_EQ(watch_alerts::readLimits(*store), before);
}

TEST_F(WatchAlertLimitsTest, UnusableStoredLimitsAreLeftOut) {
  // Text that is not a JSON object gives no limits at all. Inside an object each entry is judged
  // by itself: only rig 8 survives, as the others hold a text, a negative, zero, null, and 1e400,
  // which is beyond the range of a double.
  const std::vector<std::pair<const char*, std::map<QString, double>>> cases = {
      {"not json", {}},
      {"[1,2]", {}},
      {R"({"5":"0.3","6":-1,"7":0,"8":0.25,"9":null,"10":1e400})", {{"8", 0.25}}},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    await(store->setString(watch_alerts::kLimitsKey, QString::fromUtf8(text)));
    EXPECT_EQ(watch_alerts::readLimits(*store), expected);
  }
}

TEST_F(WatchAlertLimitsTest, ReloadMinutesAreOffUnlessAPositiveWholeNumberOfMinutes) {
  EXPECT_EQ(watch_alerts::reloadMinutes(*store), 0) << "off by default";
  // Fractions are dropped, so 2.7 gives 2 and 0.5 gives 0, which means off. Negative values are
  // off as well, and 1e9 is held to 1440, the minutes of one day.
  const std::vector<std::pair<double, int>> cases = {{5, 5}, {0, 0}, {-3, 0}, {0.5, 0}, {1e9, 1440}, {2.7, 2}};
  for (const auto& [stored, minutes] : cases) {
    await(store->setDouble(watch_alerts::kReloadMinutesKey, stored));
    EXPECT_EQ(watch_alerts::reloadMinutes(*store), minutes) << stored;
  }
}
