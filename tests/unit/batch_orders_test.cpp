// The order object of each server of a spot-auction batch, the marketplace's answer to it, and
// the GPU count a spot-auction row names.

#include "foundation/json_text.h"
#include "infrastructure/repositories/batch_orders.h"
#include "domain/rules/gpu_count.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>
#include <cmath>

namespace {

// Checks three pieces of a spot-auction batch: the order written for one server, the parsing of
// the marketplace's answer, and the GPU count read from a row's text. The order tests compare the
// written JSON and the total price exactly, since key order and the last decimal both matter here.
// The answer and count tests run tables of inputs, most of them malformed, to pin the error text
// or the fallback value. The tests share no state beyond the small credential builder.
WorkerCredentials worker(const char* id, const char* password) {
  WorkerCredentials w;
  w.id = id;
  w.name = "w";
  w.password = password;
  return w;
}

TEST(BatchOrder, KeysInTheirOrderPriceTimesGpusAndOneOcCopyPerGpu) {
  // The settings are given as pl, mem_offset, core_lock but must be written as pl, core_lock,
  // mem_offset. The price is 0.5 x 4 = 2.0, the "oc" list has four equal entries, and the quote in
  // the password is escaped.
  const auto four = batch_orders::order("20001", 0.5, 4, {{"pl", 300}, {"mem_offset", -500}, {"core_lock", 1500}},
                                        worker("123", "p\"ass"));
  EXPECT_EQ(json_text::write(four),
            R"({"currency":"ORMIX-Blockchain","image":"c9a4e2f6b7d488d8f0bab0ff","renting_server":"20001","price":2.0,)"
            R"("oc":[{"pl":300,"core_lock":1500,"mem_offset":-500},{"pl":300,"core_lock":1500,"mem_offset":-500},)"
            R"({"pl":300,"core_lock":1500,"mem_offset":-500},{"pl":300,"core_lock":1500,"mem_offset":-500}],)"
            R"("env":{"rig_id":"123","rig_pass":"p\"ass"}})");
  const auto plOnly = batch_orders::order("7", 0.5, 2, {{"pl", 300}}, worker("9", "x"));
  // Settings that were not given are left out of each entry, not written as null.
  EXPECT_EQ(json_text::write(plOnly.at("oc")), R"([{"pl":300},{"pl":300}])");
  EXPECT_EQ(plOnly.at("price").as_double(), 1.0);
}

TEST(BatchOrder, TotalsAreNeverUnderThePriceTimesTheGpusAPersonComputes) {
  struct Case {
    double perGpu;
    int gpus;
    double total;
  };
  // Binary floating point puts 0.7 × 3 at 2.0999999999999996, under a minimum of 2.1.
  const std::vector<Case> cases = {
      {0.7, 3, 2.1},          {1.1, 3, 3.3},           {0.1, 7, 0.7},          {2.0, 1, 2.0},
      {0.123456789, 3, 0.37037037},  // more decimals than the marketplace keeps: rounded up
      {1e-8, 1, 1e-8},        {30.01, 8, 240.08},      {0.29, 100, 29.0},
  };
  for (const Case& c : cases) {
    // Compared exactly, with no tolerance. For example, 0.123456789 x 3 is 0.370370367, which
    // becomes 0.37037037 at eight decimals.
    const double total = batch_orders::total(c.perGpu, c.gpus);
    EXPECT_EQ(total, c.total) << c.perGpu << " x " << c.gpus;
    // The order must carry the same figure as total(), not a product of its own.
    EXPECT_EQ(batch_orders::order("1", c.perGpu, c.gpus, {{"pl", 100}}, WorkerCredentials{"1", "w", "p", ""}).at("price").as_double(),
              c.total);
  }
  // Every price per GPU of up to two decimals, on up to 16 GPUs, as a person would total it.
  for (int cents = 1; cents <= 5000; ++cents)
    for (int gpus = 1; gpus <= 16; ++gpus) {
      // With 70 cents and 3 GPUs the total must round to 210 cents, must not fall below 210, and
      // must equal 210 / 100.0 exactly. The 1e-9 in the second check only absorbs the error of
      // multiplying by 100 here.
      const double total = batch_orders::total(cents / 100.0, gpus);
      ASSERT_EQ(std::llround(total * 100), std::int64_t(cents) * gpus) << cents << " cents x " << gpus;
      ASSERT_GE(total * 100, double(std::int64_t(cents) * gpus) - 1e-9) << cents << " cents x " << gpus;
      ASSERT_EQ(total, double(std::int64_t(cents) * gpus) / 100.0) << cents << " cents x " << gpus;
    }
}

TEST(BatchOrder, TheAnswerMustHoldEveryKeyWithItsType) {
  // The number 4 in "too_low_bids_servers" is accepted, while a number in "failed_to_oc_servers"
  // is an error in the table below: the lists do not share one element rule.
  const std::string good = R"("status":"ok","failed_to_oc_servers":["1"],"failed_to_rent_servers":["2","3"],"too_low_bids_servers":[4],"code":0)";
  const auto response = CreateOrderResponse::fromJson(boost::json::parse("{" + good + "}"));
  EXPECT_EQ(response.status, "ok");
  EXPECT_EQ(response.failedToOcServers, QStringList({"1"}));
  EXPECT_EQ(response.failedToRentServers, QStringList({"2", "3"}));
  struct Case {
    const char* reply;
    const char* error;
  };
  // After the first, each reply departs from a good one in a single key, so the message can be
  // tied to that key.
  const Case cases[] = {
      {R"([])", "the reply is not an object"},
      {R"({"failed_to_oc_servers":[],"failed_to_rent_servers":[],"too_low_bids_servers":[],"code":0})", "\"status\" is missing"},
      {R"({"status":1,"failed_to_oc_servers":[],"failed_to_rent_servers":[],"too_low_bids_servers":[],"code":0})", "\"status\" is not a text"},
      {R"({"status":"ok","failed_to_oc_servers":[1],"failed_to_rent_servers":[],"too_low_bids_servers":[],"code":0})",
       "\"failed_to_oc_servers\" holds something other than a text"},
      {R"({"status":"ok","failed_to_oc_servers":[],"failed_to_rent_servers":"2","too_low_bids_servers":[],"code":0})",
       "\"failed_to_rent_servers\" is not a list"},
      {R"({"status":"ok","failed_to_oc_servers":[],"failed_to_rent_servers":[],"code":0})", "\"too_low_bids_servers\" is missing"},
      {R"({"status":"ok","failed_to_oc_servers":[],"failed_to_rent_servers":[],"too_low_bids_servers":[]})", "\"code\" is missing"},
      {R"({"status":"ok","failed_to_oc_servers":[],"failed_to_rent_servers":[],"too_low_bids_servers":[],"code":0.5})",
       "\"code\" is not a whole number"},
  };
  for (const Case& c : cases) {
    try {
      CreateOrderResponse::fromJson(boost::json::parse(c.reply));
      // Reached only when parsing did not throw, so a reply that is wrongly accepted fails the
      // test.
      ADD_FAILURE() << "accepted " << c.reply;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.error) << c.reply;
    }
  }
}

TEST(GpuCount, TheDigitsAfterTheFirstX) {
  struct Case {
    const char* text;
    int count;
  };
  // Only a lower-case x with digits right after it counts: "4x RTX" and "X4 upper" fall back to 1.
  // So does a number too large to hold, instead of wrapping round.
  const Case cases[] = {{"x4 NVIDIA GeForce RTX 4090", 4}, {"x12 A", 12}, {"4x RTX", 1}, {"", 1}, {"X4 upper", 1},
                        {"RTX A5000 x2", 2}, {"x99999999999 too many", 1}};
  for (const Case& c : cases) EXPECT_EQ(utils::extractCount(c.text), c.count) << c.text;
}

}  // namespace
