// Reading a spot-auction row's bids and GPU texts back for the two detail dialogs.

#include "domain/entities/snapshot_server.h"
#include "presentation/screens/flashbid/flashbid_detail_texts.h"

#include <gtest/gtest.h>

using namespace flashbid_detail_texts;

namespace {

// parseBidsString and bidTable are checked as a pair. In the two-bid case the ID 5 comes from the
// first bid, while owner 13, price 0.7 and PL 250 come from the last. A key that isn't found reads
// "N/A", and PL runs up to the closing bracket, so a shortened list leaves "3, ..." in that cell.
TEST(BidsText, OneBidGivesItsValuesAndSeveralGiveTheFirstIdAndTheRestOfTheLast) {
  struct Case {
    const char* name;
    QString text;
    QStringList values;  // ID, Owner, Active, Price, PL
  };
  const Case cases[] = {
      {"one bid", "(ID: 5 | Owner: 12 | Active: true | Price: 0.5 | PL: 300)", {"5", "12", "true", "0.5", "300"}},
      {"two bids", "(ID: 5 | Owner: 12 | Active: true | Price: 0.5 | PL: 300, ID: 6 | Owner: 13 | Active: true | Price: 0.7 | PL: 250)",
       {"5", "13", "true", "0.7", "250"}},
      {"shortened list", "(ID: 1 | Owner: 2 | Active: true | Price: 1.0 | PL: 3, ...)", {"1", "2", "true", "1.0", "3, ..."}},
      {"exponent price", "(ID: 9 | Owner: 4 | Active: true | Price: 1e-7 | PL: 100)", {"9", "4", "true", "1e-7", "100"}},
      {"missing keys", "(ID: 9)", {"9", "N/A", "N/A", "N/A", "N/A"}},
      {"not a bid", "hello", {"N/A", "N/A", "N/A", "N/A", "N/A"}},
  };
  for (const Case& c : cases) {
    const auto table = bidTable(parseBidsString(c.text));
    // The size is asserted before the two rows are indexed; a wrong size ends the whole test, not
    // just this case.
    ASSERT_EQ(table.size(), 2u) << c.name;
    EXPECT_EQ(table[0], QStringList({"ID", "Owner", "Active", "Price", "PL"})) << c.name;
    EXPECT_EQ(table[1], c.values) << c.name;
  }
}

TEST(GpuText, EachGpuGivesAColumnAndEveryParameterARow) {
  // Commas stand both inside the lists and between the GPUs, so a split at each comma would cut
  // "[100, 350]" in two.
  const QString two = "[RTX 3090: pl: [100, 350] | memLock: [] | coreLock: [210, 2100] | memOffset: [-2000, 3000] | "
                      "coreOffset: [-500, 500], GTX 1080: pl: [90, 215] | memLock: [405] | coreLock: [] | memOffset: [] | "
                      "coreOffset: [-200, 200]]";
  const auto gpus = parseGpuData(two);
  ASSERT_EQ(gpus.size(), 2u);
  EXPECT_EQ(gpus[0].model, "RTX 3090");
  EXPECT_EQ(gpus[1].model, "GTX 1080");
  EXPECT_EQ(gpus[0].pl, QStringList({"100", "350"}));
  EXPECT_TRUE(gpus[0].memLock.isEmpty());
  EXPECT_EQ(gpus[1].memLock, QStringList({"405"}));
  const auto table = gpuTable(gpus);
  // Seven rows are the title row, the model and five limits; an empty list still fills its cell,
  // as "[]".
  ASSERT_EQ(table.size(), 7u);
  EXPECT_EQ(table[0], QStringList({"Parameter", "GPU 1", "GPU 2"}));
  EXPECT_EQ(table[1], QStringList({"Model", "RTX 3090", "GTX 1080"}));
  EXPECT_EQ(table[2], QStringList({"Power Limit (W)", "[100, 350]", "[90, 215]"}));
  EXPECT_EQ(table[3], QStringList({"Memory Lock (MHz)", "[]", "[405]"}));
  EXPECT_EQ(table[4], QStringList({"Core Lock (MHz)", "[210, 2100]", "[]"}));
  EXPECT_EQ(table[5], QStringList({"Memory Offset (MHz)", "[-2000, 3000]", "[]"}));
  EXPECT_EQ(table[6], QStringList({"Core Offset (MHz)", "[-500, 500]", "[-200, 200]"}));
}

TEST(GpuText, TheFeedsOwnTextReadsBack) {
  SnapshotServerGpu gpu;
  gpu.model = "NVIDIA GeForce RTX 4090";
  gpu.pl = {150, 450};
  gpu.memLock = {};
  gpu.coreLock = {210, 3105};
  gpu.memOffset = {-2000, 3000};
  gpu.coreOffset = {-500, 500};
  // The text comes from snapshot_text::gpus itself, so a change of its format that parseGpuData
  // can't follow fails here. Three equal GPUs must stay three entries and not merge by model.
  const QString text = snapshot_text::gpus({gpu, gpu, gpu});
  const auto gpus = parseGpuData(text);
  ASSERT_EQ(gpus.size(), 3u);
  for (const auto& g : gpus) {
    EXPECT_EQ(g.model, gpu.model);
    // Numbers come back as texts: 150 is read as "150".
    EXPECT_EQ(g.pl, QStringList({"150", "450"}));
    EXPECT_TRUE(g.memLock.isEmpty());
    EXPECT_EQ(g.memOffset, QStringList({"-2000", "3000"}));
  }
}

TEST(GpuText, OddTextsGiveWhatCanBeFound) {
  EXPECT_TRUE(parseGpuData("").empty());
  EXPECT_TRUE(parseGpuData("[").empty());
  const auto noModel = parseGpuData("[pl: [1, 2]]");
  ASSERT_EQ(noModel.size(), 1u);
  EXPECT_EQ(noModel[0].model, "pl");  // the shortest text before a colon
  // Brackets around a text without a colon still give one entry, with an empty model and empty
  // lists, whereas "" and a lone "[" give none.
  const auto garbage = parseGpuData("[nothing here]");
  ASSERT_EQ(garbage.size(), 1u);
  EXPECT_EQ(garbage[0].model, "");
  EXPECT_TRUE(garbage[0].pl.isEmpty());
}

}  // namespace
