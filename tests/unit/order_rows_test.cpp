// Orders read from reply entries, and their grid rows: typing rules, status, progress, rental
// length, specs as sent and the rig of a spot order.

#include "domain/entities/order.h"
#include "foundation/json_text.h"
#include "foundation/text_forms.h"
#include "infrastructure/core/endpoints.h"
#include "infrastructure/repositories/orders_repository_impl.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

namespace json = boost::json;

namespace {

// Builds one valid reply entry and then applies the changes at the top level. A value replaces the
// one under its key, and the text "<absent>" removes the key, so {"id":"<absent>"} gives an entry
// with no id at all. Nothing is merged deeper down: a change to "specs" replaces the whole specs
// object, net included.
json::object entry(const std::string& changes = "{}") {
  json::object o = json_text::parse(R"({"id":71,"price":2.5,"mrl":7200,"image":"ormix/miner:1","currency":"ORMIX-Blockchain",
    "spend":1.25,"ct":1714563910,"specs":{"mb":"X570","cpu":"EPYC","cpus":"16/32","ram":64,"disk":"nvme","disk_speed":3000,
    "gpu":"4x RTX 4090","gpuram":24,"net":{"cc":"DE","down":900.5,"up":500},"pcie_rev":4,"pcie_width":16,"backend_version":9},
    "si":4321,"my_past_rating":4.5,"mon_container":2,"flashbid":true,"paused":false,"online":true,"fee":0.1,"creation_fee":0.2})")
                      .as_object();
  // The parsed changes need a name of their own, because the loop below walks references into them
  // and a temporary could be gone before the first pass.
  const json::value parsed = json_text::parse(changes);
  for (const auto& change : parsed.as_object()) {
    if (change.value().is_string() && change.value().get_string() == "<absent>") o.erase(change.key());
    else o[change.key()] = change.value();
  }
  return o;
}

TEST(OrderFromJson, ReadsEveryFieldWithItsType) {
  const Order order = Order::fromJson(entry());
  EXPECT_EQ(order.id, 71);
  EXPECT_EQ(order.price, 2.5);
  EXPECT_EQ(order.mrl, 7200);
  EXPECT_EQ(order.image, "ormix/miner:1");
  EXPECT_EQ(order.currency, "ORMIX-Blockchain");
  EXPECT_EQ(order.spend, 1.25);
  EXPECT_EQ(order.ct, 1714563910);
  EXPECT_EQ(order.si, 4321);
  EXPECT_EQ(order.myPastRating, 4.5);
  EXPECT_EQ(order.status, "Deployed");
  EXPECT_TRUE(order.flashbid);
  EXPECT_FALSE(order.paused);
  EXPECT_TRUE(order.online);
  EXPECT_EQ(order.specs.at("gpu").as_string(), "4x RTX 4090");
  // JSON sends 3 as an integer, not a double, so the price has to take both kinds of number.
  EXPECT_EQ(Order::fromJson(entry(R"({"price":3})")).price, 3.0) << "a whole number is a price too";
}

TEST(OrderFromJson, OptionalFieldsDefault) {
  // Null and a missing key are tried in turn across these four fields. Both mean the default here,
  // unlike the required fields, where either one is an error.
  const Order order = Order::fromJson(entry(R"({"my_past_rating":null,"flashbid":"<absent>","paused":null,"online":"<absent>"})"));
  EXPECT_FALSE(order.myPastRating);
  EXPECT_FALSE(order.flashbid);
  EXPECT_FALSE(order.paused);
  EXPECT_FALSE(order.online);
  EXPECT_FALSE(Order::fromJson(entry(R"({"my_past_rating":"<absent>"})")).myPastRating);
}

TEST(OrderFromJson, StatusTable) {
  // The code is glued into the change text, so 7 becomes {"mon_container":7}. Codes outside 0 to
  // 2, negative ones too, give "unknown" and do not fail the order.
  for (const auto& [mon, status] : std::vector<std::pair<int, QString>>{{0, "Deploying"}, {1, "Failed"}, {2, "Deployed"}, {7, "unknown"}, {-1, "unknown"}})
    EXPECT_EQ(Order::fromJson(entry(R"({"mon_container":)" + std::to_string(mon) + "}")).status, status) << mon;
}

TEST(OrderFromJson, AMissingOrWronglyTypedFieldFails) {
  // Each case breaks one field and names it as the error must, quotes included, so that a short
  // name like id cannot match inside another word. Nothing is converted: 71.5 is not cut to 71,
  // and 1 or 0 is no flag. The two fees are required as well, though the grid row has no cell for
  // them.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {R"({"id":"71"})", "\"id\""},
      {R"({"id":71.5})", "\"id\""},
      {R"({"id":"<absent>"})", "\"id\" is missing"},
      {R"({"price":"2.5"})", "\"price\""},
      {R"({"mrl":null})", "\"mrl\""},
      {R"({"image":5})", "\"image\""},
      {R"({"currency":"<absent>"})", "\"currency\""},
      {R"({"spend":true})", "\"spend\""},
      {R"({"ct":"1714563910"})", "\"ct\""},
      {R"({"specs":[]})", "\"specs\""},
      {R"({"specs":null})", "\"specs\""},
      {R"({"si":"4321"})", "\"si\""},
      {R"({"my_past_rating":"4.5"})", "\"my_past_rating\""},
      {R"({"mon_container":"2"})", "\"mon_container\""},
      {R"({"mon_container":"<absent>"})", "\"mon_container\""},
      {R"({"flashbid":1})", "\"flashbid\""},
      {R"({"paused":"false"})", "\"paused\""},
      {R"({"online":0})", "\"online\""},
      {R"({"fee":"<absent>"})", "\"fee\""},
      {R"({"creation_fee":null})", "\"creation_fee\""},
      {R"({"creation_fee":"0.2"})", "\"creation_fee\""},
  };
  for (const auto& [change, named] : cases) {
    try {
      Order::fromJson(entry(change));
      // Reached only if fromJson did not throw. The failure is recorded and the loop goes on, so
      // one run lists all the changes that were wrongly accepted.
      ADD_FAILURE() << change << " was accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(named), std::string::npos) << change << ": " << e.what();
    }
  }
}

TEST(OrderRows, Completion) {
  const std::int64_t now = 1'800'000'000;
  struct Case {
    std::int64_t ct, mrl;
    int percent;
  };
  // Percent is the elapsed time over mrl, rounded down and held to 0 to 100: 50 of 200 seconds is
  // 25, 199 of 200 is 99.5 and gives 99, and 300 of 200 stops at 100. A start in the future gives
  // 0. With an mrl of 0 there is nothing to divide by, so an order already begun is at 100 and one
  // not yet begun at 0.
  for (const Case& c : {Case{now - 50, 200, 25}, Case{now - 300, 200, 100}, Case{now + 10, 200, 0}, Case{now - 1, 0, 100},
                        Case{now + 1, 0, 0}, Case{now - 199, 200, 99}, Case{now, 200, 0}})
    EXPECT_EQ(HttpOrdersRepository::calculateOrderCompletion(c.ct, c.mrl, now), c.percent) << c.ct - now << " " << c.mrl;
}

TEST(OrderRows, RentalLength) {
  // Hours do not roll over into days: 90061 seconds are 25 hours, 1 minute and 1 second. They may
  // also outgrow two digits, as 360000 seconds do with 100 hours.
  for (const auto& [seconds, text] : std::vector<std::pair<std::int64_t, QString>>{
           {59, "00:00:59"}, {3600, "01:00:00"}, {90061, "25:01:01"}, {360000, "100:00:00"}, {0, "00:00:00"}})
    EXPECT_EQ(HttpOrdersRepository::rentalLengthText(seconds), text) << seconds;
}

// Fixture for the row tests. The endpoints are shared by the whole process and the worker links
// are built on them, so each test gets a local market address and the production set is put back
// afterwards, whatever was current before.
class OrderRowTest : public ::testing::Test {
 protected:
  void SetUp() override { Endpoints::setCurrent(Endpoints::forMarketUrl("http://127.0.0.1:9")); }
  void TearDown() override { Endpoints::setCurrent(Endpoints::production()); }
  static GridRow rowOf(const json::object& e, const QList<WorkerCredentials>& credentials = {},
                       const std::optional<QString>& farm = QString("55")) {
    // The clock is fixed at 1800 seconds after the ct of entry(). With its mrl of 7200 that makes
    // the progress 25%, so a change to either value in entry() moves the expected percentage.
    return HttpOrdersRepository::orderRow(Order::fromJson(e), credentials, farm, 1714563910 + 1800);
  }
};

TEST_F(OrderRowTest, TheTwentyNineCellsInOrder) {
  const GridRow row = rowOf(entry());
  QStringList fields;
  for (const auto& [field, value] : row.entries()) fields << field;
  // Joining the names checks their order, their spelling and their number in one comparison.
  EXPECT_EQ(fields.join(","),
            "id,rig_name,worker_link,paused,online,status,progress,price,mrl,image,currency,spend,ct,specs_mb,specs_cpu,"
            "specs_cpus,specs_ram,specs_disk,specs_disk_speed,specs_gpu,specs_gpuram,specs_net_cc,specs_net_down,"
            "specs_net_up,specs_pcie_rev,specs_pcie_width,specs_backend_version,si,my_past_rating");
  EXPECT_EQ(row.value("id"), GridValue(std::int64_t(71)));
  EXPECT_EQ(row.value("status"), GridValue("Deployed"));
  EXPECT_EQ(row.value("progress"), GridValue("25%"));
  EXPECT_EQ(row.value("mrl"), GridValue("02:00:00"));
  // ct is in seconds and the formatter takes milliseconds, hence the three extra zeros. The
  // expected text comes from the same formatter because local time depends on the machine.
  EXPECT_EQ(row.value("ct"), GridValue(text_forms::localDateTime(1714563910000)));
  EXPECT_EQ(row.value("specs_ram"), GridValue(std::int64_t(64))) << "specs as sent";
  EXPECT_EQ(row.value("specs_cpus"), GridValue("16/32"));
  EXPECT_EQ(row.value("specs_net_down"), GridValue(900.5));
  EXPECT_EQ(row.value("my_past_rating"), GridValue(4.5));
  EXPECT_EQ(row.value("si"), GridValue(std::int64_t(4321)));
}

TEST_F(OrderRowTest, MissingSpecsAndNetAreNull) {
  // The new specs object holds only gpu, so net is missing as a whole and its three cells must
  // still read as null.
  const GridRow row = rowOf(entry(R"({"specs":{"gpu":"1x RTX 3080"},"my_past_rating":null})"));
  for (const char* field : {"specs_mb", "specs_net_cc", "specs_net_down", "specs_net_up", "specs_backend_version", "my_past_rating"})
    EXPECT_TRUE(row.value(field).isNull()) << field;
  EXPECT_TRUE(rowOf(entry(R"({"specs":{"net":null}})")).value("specs_net_up").isNull());
}

TEST_F(OrderRowTest, ASpotOrderNamesTheRigOnItsServer) {
  // A credential matches when its last field, a text, equals the order's si of 4321. The first two
  // must be passed over, "abc" included, which is no number. The last two both match, which makes
  // their order in the list count.
  const QList<WorkerCredentials> kept = {{"111", "rig-x", "p", "99"},
                                         {"222", "rig-y", "p", "abc"},
                                         {"987", "rig-a", "p", "4321"},
                                         {"988", "rig-b", "p", "4321"}};
  const QString console = Endpoints::current().hiveConsoleBase;
  GridRow row = rowOf(entry(), kept);
  EXPECT_EQ(row.value("rig_name"), GridValue("rig-a")) << "the first match wins";
  EXPECT_EQ(row.value("worker_link"), GridValue(console + "/farms/55/workers/987/"));

  // Server 4321 still has a credential here, but without flashbid no rig is looked up.
  row = rowOf(entry(R"({"flashbid":false})"), kept);
  EXPECT_EQ(row.value("rig_name"), GridValue(""));
  EXPECT_EQ(row.value("worker_link"), GridValue(""));
  row = rowOf(entry(R"({"si":5})"), kept);
  EXPECT_EQ(row.value("rig_name"), GridValue("")) << "no credential on that server";
  EXPECT_EQ(row.value("worker_link"), GridValue(""));

  // The farm id matters only to the link: the rig is still found and named.
  row = rowOf(entry(), kept, std::nullopt);
  EXPECT_EQ(row.value("rig_name"), GridValue("rig-a"));
  EXPECT_EQ(row.value("worker_link"), GridValue(console + "/farms/")) << "no farm id: the farm list";
}

}  // namespace
