// The order object of each server of a spot-auction batch, the marketplace's answer to it, and
// the GPU count a spot-auction row names.

#include "foundation/json_text.h"
#include "infrastructure/repositories/batch_orders.h"
#include "infrastructure/services/utils/gpu_count.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

namespace {

WorkerCredentials worker(const char* id, const char* password) {
  WorkerCredentials w;
  w.id = id;
  w.name = "w";
  w.password = password;
  return w;
}

TEST(BatchOrder, KeysInTheirOrderPriceTimesGpusAndOneOcCopyPerGpu) {
  const auto four = batch_orders::order("20001", 0.5, 4, {{"pl", 300}, {"mem_offset", -500}, {"core_lock", 1500}},
                                        worker("123", "p\"ass"));
  EXPECT_EQ(json_text::write(four),
            R"({"currency":"ORMIX-Blockchain","image":"c9a4e2f6b7d488d8f0bab0ff","renting_server":"20001","price":2.0,)"
            R"("oc":[{"pl":300,"core_lock":1500,"mem_offset":-500},{"pl":300,"core_lock":1500,"mem_offset":-500},)"
            R"({"pl":300,"core_lock":1500,"mem_offset":-500},{"pl":300,"core_lock":1500,"mem_offset":-500}],)"
            R"("env":{"rig_id":"123","rig_pass":"p\"ass"}})");
  const auto plOnly = batch_orders::order("7", 0.5, 2, {{"pl", 300}}, worker("9", "x"));
  EXPECT_EQ(json_text::write(plOnly.at("oc")), R"([{"pl":300},{"pl":300}])");
  EXPECT_EQ(plOnly.at("price").as_double(), 1.0);
}

TEST(BatchOrder, TheAnswerMustHoldEveryKeyWithItsType) {
  const std::string good = R"("status":"ok","failed_to_oc_servers":["1"],"failed_to_rent_servers":["2","3"],"too_low_bids_servers":[4],"code":0)";
  const auto response = CreateOrderResponse::fromJson(boost::json::parse("{" + good + "}"));
  EXPECT_EQ(response.status, "ok");
  EXPECT_EQ(response.failedToOcServers, QStringList({"1"}));
  EXPECT_EQ(response.failedToRentServers, QStringList({"2", "3"}));
  struct Case {
    const char* reply;
    const char* error;
  };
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
  const Case cases[] = {{"x4 NVIDIA GeForce RTX 4090", 4}, {"x12 A", 12}, {"4x RTX", 1}, {"", 1}, {"X4 upper", 1},
                        {"RTX A5000 x2", 2}, {"x99999999999 too many", 1}};
  for (const Case& c : cases) EXPECT_EQ(utils::extractCount(c.text), c.count) << c.text;
}

}  // namespace
