// Orders read from reply entries, and their grid rows: typing rules, status, progress, rental
// length, specs as sent and the rig of a spot order; whole replies read by the orders feed.

#include "domain/entities/order.h"
#include "foundation/json_text.h"
#include "foundation/text_forms.h"
#include "infrastructure/net/endpoints.h"
#include "infrastructure/feeds/orders_feed.h"
#include "infrastructure/repositories/orders_repository.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>
#include <variant>

namespace json = boost::json;

namespace {

// Gives a complete, valid entry with the requested top-level changes. The marker "<absent>"
// deletes a key, while a JSON null stays in the entry as null, so tests can tell the two apart.
// Since a "specs" change swaps the entire object, details that it does not list are gone.
json::object entry(const std::string& changes = "{}") {
  json::object o = json_text::parse(R"({"id":71,"price":2.5,"mrl":7200,"image":"ormix/miner:1","currency":"ORMIX-Blockchain",
    "spend":1.25,"ct":1714563910,"specs":{"mb":"X570","cpu":"EPYC","cpus":"16/32","ram":64,"disk":"nvme","disk_speed":3000,
    "gpu":"4x RTX 4090","gpuram":24,"net":{"cc":"DE","down":900.5,"up":500},"pcie_rev":4,"pcie_width":16,"backend_version":9},
    "si":4321,"my_past_rating":4.5,"mon_container":2,"flashbid":true,"paused":false,"online":true,"fee":0.1,"creation_fee":0.2})")
                      .as_object();
  // Kept in a named value because the loop holds references into it until its last pass.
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
  // The reply may carry a price without a fraction, which JSON parses as an integer, and it must
  // still land in the floating-point field.
  EXPECT_EQ(Order::fromJson(entry(R"({"price":3})")).price, 3.0) << "a whole number is a price too";
}

TEST(OrderFromJson, OptionalFieldsDefault) {
  const Order order = Order::fromJson(entry(R"({"my_past_rating":null,"flashbid":"<absent>","paused":null,"online":"<absent>"})"));
  EXPECT_FALSE(order.myPastRating);
  EXPECT_FALSE(order.flashbid);
  EXPECT_FALSE(order.paused);
  EXPECT_FALSE(order.online);
  EXPECT_FALSE(Order::fromJson(entry(R"({"my_past_rating":"<absent>"})")).myPastRating);
}

TEST(OrderFromJson, StatusTable) {
  // Three codes have names and the rest share "unknown", so a code that is new to the reader
  // leaves the order readable.
  for (const auto& [mon, status] : std::vector<std::pair<int, QString>>{{0, "Deploying"}, {1, "Failed"}, {2, "Deployed"}, {7, "unknown"}, {-1, "unknown"}})
    EXPECT_EQ(Order::fromJson(entry(R"({"mon_container":)" + std::to_string(mon) + "}")).status, status) << mon;
}

TEST(OrderFromJson, AMissingOrWronglyTypedFieldFails) {
  // Every row spoils a single field, and the second text must turn up in the error message. A
  // number in quotes stays a text and is refused, and so is a number given for a flag. An absent
  // id must also be reported as missing, not just as wrong.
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
      ADD_FAILURE() << change << " was accepted";
    } catch (const std::runtime_error& e) {
      // Only a std::runtime_error counts as the expected failure. An exception of an unrelated
      // type would leave the loop and fail the test.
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
  // Traced with an mrl of 200: 50 seconds in is 25 percent, 199 seconds in is 99 because the
  // fraction is dropped, so 100 appears only when the time is up. Before the start the result
  // stays at 0 and does not go negative. The two cases with an mrl of 0 depend only on whether ct
  // has passed.
  for (const Case& c : {Case{now - 50, 200, 25}, Case{now - 300, 200, 100}, Case{now + 10, 200, 0}, Case{now - 1, 0, 100},
                        Case{now + 1, 0, 0}, Case{now - 199, 200, 99}, Case{now, 200, 0}})
    EXPECT_EQ(HttpOrdersRepository::calculateOrderCompletion(c.ct, c.mrl, now), c.percent) << c.ct - now << " " << c.mrl;
}

TEST(OrderRows, RentalLength) {
  // The value is a length, not a time of day: 90061 is 25 * 3600 + 60 + 1 and reads 25:01:01, with
  // no wrap at 24 hours.
  for (const auto& [seconds, text] : std::vector<std::pair<std::int64_t, QString>>{
           {59, "00:00:59"}, {3600, "01:00:00"}, {90061, "25:01:01"}, {360000, "100:00:00"}, {0, "00:00:00"}})
    EXPECT_EQ(HttpOrdersRepository::rentalLengthText(seconds), text) << seconds;
}

// Base fixture, also used by the feed tests further down. It swaps the process-wide endpoints
// before each test and sets production again after it, since worker links start with the console
// address of the current endpoints.
class OrderRowTest : public ::testing::Test {
 protected:
  void SetUp() override { Endpoints::setCurrent(Endpoints::forMarketUrl("http://127.0.0.1:9")); }
  void TearDown() override { Endpoints::setCurrent(Endpoints::production()); }
  static GridRow rowOf(const json::object& e, const QList<WorkerCredentials>& credentials = {},
                       const std::optional<QString>& farm = QString("55")) {
    // 1714563910 is the ct of entry(), so the row is taken 1800 seconds into a rental of 7200,
    // which is where the 25% below comes from.
    return HttpOrdersRepository::orderRow(Order::fromJson(e), credentials, farm, 1714563910 + 1800);
  }
};

TEST_F(OrderRowTest, TheTwentyNineCellsInOrder) {
  const GridRow row = rowOf(entry());
  QStringList fields;
  for (const auto& [field, value] : row.entries()) fields << field;
  EXPECT_EQ(fields.join(","),
            "id,rig_name,worker_link,paused,online,status,progress,price,mrl,image,currency,spend,ct,specs_mb,specs_cpu,"
            "specs_cpus,specs_ram,specs_disk,specs_disk_speed,specs_gpu,specs_gpuram,specs_net_cc,specs_net_down,"
            "specs_net_up,specs_pcie_rev,specs_pcie_width,specs_backend_version,si,my_past_rating");
  EXPECT_EQ(row.value("id"), GridValue(std::int64_t(71)));
  EXPECT_EQ(row.value("status"), GridValue("Deployed"));
  EXPECT_EQ(row.value("progress"), GridValue("25%"));
  EXPECT_EQ(row.value("mrl"), GridValue("02:00:00"));
  // Seconds times 1000 give the milliseconds the formatter expects. Calling it here keeps the test
  // independent of the time zone.
  EXPECT_EQ(row.value("ct"), GridValue(text_forms::localDateTime(1714563910000)));
  EXPECT_EQ(row.value("specs_ram"), GridValue(std::int64_t(64))) << "specs as sent";
  EXPECT_EQ(row.value("specs_cpus"), GridValue("16/32"));
  EXPECT_EQ(row.value("specs_net_down"), GridValue(900.5));
  EXPECT_EQ(row.value("my_past_rating"), GridValue(4.5));
  EXPECT_EQ(row.value("si"), GridValue(std::int64_t(4321)));
}

TEST_F(OrderRowTest, MissingSpecsAndNetAreNull) {
  // Dropping net along with the other details checks that a lookup inside an absent object ends in
  // null and not in an error; the last check does the same for a net sent as null.
  const GridRow row = rowOf(entry(R"({"specs":{"gpu":"1x RTX 3080"},"my_past_rating":null})"));
  for (const char* field : {"specs_mb", "specs_net_cc", "specs_net_down", "specs_net_up", "specs_backend_version", "my_past_rating"})
    EXPECT_TRUE(row.value(field).isNull()) << field;
  EXPECT_TRUE(rowOf(entry(R"({"specs":{"net":null}})")).value("specs_net_up").isNull());
}

TEST_F(OrderRowTest, ASpotOrderNamesTheRigOnItsServer) {
  // The last field is compared with the order's si. Of the two credentials on 4321 the earlier one
  // wins, and its first field, 987, goes into the link. The entry with "abc" shows that a server
  // text that is not a number is skipped without failing the row.
  const QList<WorkerCredentials> kept = {{"111", "rig-x", "p", "99"},
                                         {"222", "rig-y", "p", "abc"},
                                         {"987", "rig-a", "p", "4321"},
                                         {"988", "rig-b", "p", "4321"}};
  const QString console = Endpoints::current().hiveConsoleBase;
  GridRow row = rowOf(entry(), kept);
  EXPECT_EQ(row.value("rig_name"), GridValue("rig-a")) << "the first match wins";
  EXPECT_EQ(row.value("worker_link"), GridValue(console + "/farms/55/workers/987/"));

  // The credentials still match by server, so the empty cells come from flashbid alone.
  row = rowOf(entry(R"({"flashbid":false})"), kept);
  EXPECT_EQ(row.value("rig_name"), GridValue(""));
  EXPECT_EQ(row.value("worker_link"), GridValue(""));
  row = rowOf(entry(R"({"si":5})"), kept);
  EXPECT_EQ(row.value("rig_name"), GridValue("")) << "no credential on that server";
  EXPECT_EQ(row.value("worker_link"), GridValue(""));

  row = rowOf(entry(), kept, std::nullopt);
  EXPECT_EQ(row.value("rig_name"), GridValue("rig-a"));
  EXPECT_EQ(row.value("worker_link"), GridValue(console + "/farms/")) << "no farm id: the farm list";
}

// The quick reader of whole replies against the general one (Order::fromJson and a row per
// order): the same rows, and the same error for every fault.
class OrdersFeedTest : public OrderRowTest {
 protected:
  using Outcome = std::variant<std::vector<GridRow>, std::string>;
  // Both readers get this same context, so rows can differ only through the reading. It has
  // credentials on servers 4321 and 77, which lets a case choose a known rig or, with another si
  // such as 78, none. The clock matches that of rowOf.
  static OrderRowContext context() {
    return {{{"987", "rig-a", "p", "4321"}, {"5", "rig-q", "p", "77"}}, QString("55"), 1714563910 + 1800};
  }
  static QByteArray bytes(const std::string& reply) {
    // Space is reserved before the copy. The 64 extra bytes are capacity only: the size stays that
    // of the reply, so they must not be read as part of its text.
    QByteArray out;
    out.reserve(static_cast<qsizetype>(reply.size()) + 64);  // as the HTTP client keeps replies
    out.append(reply.data(), static_cast<qsizetype>(reply.size()));
    return out;
  }
  // Runs the quick reader on a new feed, so nothing carries over from one case to the next, and
  // copies the table into plain rows that can be set beside those of the general reader. A
  // runtime_error becomes its message.
  static Outcome quick(const std::string& reply) {
    try {
      OrdersFeed feed;
      const GridTable table = feed.read(bytes(reply), context());
      std::vector<GridRow> rows;
      for (std::size_t r = 0; r < table.rowCount(); ++r) rows.push_back(table.row(r));
      return rows;
    } catch (const std::runtime_error& e) {
      return std::string(e.what());
    }
  }
  // The reference result: parse the reply, read the orders, then build each row on its own. An
  // error at any step discards the rows gathered so far, so an outcome is either the full list or
  // one message.
  static Outcome general(const std::string& reply) {
    try {
      std::vector<GridRow> rows;
      for (const Order& order : OrdersFeed::orders(OrdersFeed::parse(bytes(reply)))) rows.push_back(OrdersFeed::row(order, context()));
      return rows;
    } catch (const std::runtime_error& e) {
      return std::string(e.what());
    }
  }
  // Turns an outcome into text, so that a mismatch prints both sides in full. The "error: " prefix
  // keeps a failure apart from rows, and from an empty list, which gives an empty text.
  static std::string describe(const Outcome& outcome) {
    if (const auto* error = std::get_if<std::string>(&outcome)) return "error: " + *error;
    std::string out;
    for (const GridRow& row : std::get<std::vector<GridRow>>(outcome)) {
      out += "{";
      for (const auto& [field, value] : row.entries()) out += field.toStdString() + "=" + value.textForm().toStdString() + " ";
      out += "}\n";
    }
    return out;
  }
  // Joins entries as raw text without parsing them, so a reply can hold things a parsed object
  // could not, such as a repeated key or an entry that is just 7.
  static std::string reply(const std::vector<std::string>& entries) {
    std::string out = R"({"status":"ok","orders":[)";
    for (std::size_t i = 0; i < entries.size(); ++i) out += (i ? "," : "") + entries[i];
    return out + "]}";
  }
  static std::string entryText(const std::string& changes = "{}") { return json_text::write(entry(changes)); }
};

TEST_F(OrdersFeedTest, GivesTheRowsOfTheGeneralReader) {
  // The text starts with a brace, so base.substr(1) can follow a new opening such as {"id":1, to
  // make an entry with two ids. The later one, 71, is the one that counts. The 1e400 price further
  // down is put in the same way, ahead of the valid 2.5.
  const std::string base = entryText();
  // The argument is JSON text for the whole specs object, so each case starts from no details but
  // its own.
  auto withSpecs = [&](const std::string& specs) { return entryText(R"({"specs":)" + specs + "}"); };
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"one order", reply({base})},
      {"no orders", reply({})},
      {"every kind of detail", reply({withSpecs(R"({"mb":"Caf\u00e9 \"X\"\n","cpu":null,"cpus":true,"ram":-0,"disk":[1,"a",{"b":2}],
          "disk_speed":{"r":1.5,"w":[]},"gpu":"","gpuram":9223372036854775808,"net":{"cc":["DE"],"down":-0.0,"up":1e300},
          "pcie_rev":1.0,"pcie_width":-7,"backend_version":"9","pl":[250,250],"extra":{"deep":[[[]]]}})")})},
      {"net that is not an object", reply({withSpecs(R"({"net":[1,2],"gpu":"1x A100"})"), withSpecs(R"({"net":"DE"})")})},
      {"a key sent twice: the last counts", reply({R"({"id":1,)" + base.substr(1), withSpecs(R"({"gpu":"a","gpu":"b","net":{"cc":"US"},"net":{"up":5}})")})},
      {"flags and rating absent or null", reply({entryText(R"({"flashbid":null,"paused":"<absent>","online":null,"my_past_rating":"<absent>"})")})},
      {"statuses and spot orders", reply({entryText(R"({"mon_container":0})"), entryText(R"({"mon_container":1,"si":77})"),
                                          entryText(R"({"mon_container":9,"flashbid":false})"), entryText(R"({"si":78})")})},
      {"many orders repeating values", [&] {
         // Ids and start times differ throughout while prices and lengths repeat in cycles of 7
         // and 5, so a row in the wrong place or a value taken from a neighbour would show. The
         // first order is 1800 of 3600 seconds in, 50%; the second is 5800 of 7200 in, 80%; from
         // the sixth on they are all at 100%.
         std::vector<std::string> many;
         // More than one thread writes a list this long.
         for (int i = 0; i < 2500; ++i)
           many.push_back(entryText(R"({"id":)" + std::to_string(i) + R"(,"price":)" + std::to_string(i % 7) + ".25" +
                                    R"(,"ct":)" + std::to_string(1714563910 - i * 4000) + R"(,"mrl":)" + std::to_string(3600 * (1 + i % 5)) + "}"));
         return reply(many);
       }()},
      {"creation times far out", reply({entryText(R"({"ct":-62135596900})"), entryText(R"({"ct":253402300800})"),
                                        entryText(R"({"ct":9223372036854775807})"), entryText(R"({"ct":-9223372036854775807})")})},
      // Past what the quick reader holds: the general reader takes the reply.
      {"numbers past 64 bits", reply({withSpecs(R"({"ram":18446744073709551616,"gpuram":1e400})"),
                                      R"({"price":1e400,)" + base.substr(1)})},
  };
  for (const auto& [name, text] : cases) {
    const Outcome got = quick(text);
    EXPECT_EQ(describe(got), describe(general(text))) << name;
    // Equal texts are not enough, since two identical errors would pass too. These replies must
    // all give rows.
    EXPECT_TRUE(std::holds_alternative<std::vector<GridRow>>(got)) << name << ": " << describe(got);
  }
}

// A price a unit in the last place past a short number (0.94): both readers, and the quick one
// when a number past 64 bits hands the reply to the general one, give it as sent.
TEST_F(OrdersFeedTest, NumbersAreReadExactlyOnEveryPath) {
  // entryText parses and writes the price before a reader sees it, so the digits have to survive
  // that round trip as well.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"the quick path", reply({entryText(R"({"price":0.9400000000000001})")})},
      {"past 64 bits", reply({entryText(R"({"price":0.9400000000000001,"specs":{"ram":18446744073709551616}})")})},
  };
  for (const auto& [name, text] : cases) {
    for (const Outcome& got : {quick(text), general(text)}) {
      // ASSERT ends the test here, because std::get on an outcome that holds an error would throw.
      ASSERT_TRUE(std::holds_alternative<std::vector<GridRow>>(got)) << name << ": " << describe(got);
      // Compared without a tolerance on purpose: a reader that rounds to 0.94 would be off by a
      // hair and must fail.
      EXPECT_EQ(std::get<std::vector<GridRow>>(got).at(0).value("price").toDouble(), 0.9400000000000001) << name;
    }
  }
}

TEST_F(OrdersFeedTest, FailsAsTheGeneralReaderDoes) {
  const std::string good = entryText();
  // Faults of the reply as a whole. The forty nested lists sit under a key no order uses, which
  // shows that depth is checked there too. In the last case "ok" is followed by "error", and the
  // later value decides.
  std::vector<std::pair<std::string, std::string>> cases = {
      {"not JSON", R"({"status":"ok","orders":[)"},
      {"trailing text", reply({good}) + "x"},
      {"empty", ""},
      {"too deep", R"({"status":"ok","orders":[],"x":)" + std::string(40, '[') + std::string(40, ']') + "}"},
      {"not an object", "[1]"},
      {"no status", R"({"orders":[]})"},
      {"status error", R"({"status":"error","orders":[]})"},
      {"status not a text", R"({"status":true,"orders":[]})"},
      {"orders missing", R"({"status":"ok"})"},
      {"orders not a list", R"({"status":"ok","orders":{}})"},
      {"an entry not an object", reply({good, "7"})},
      {"the last status counts", R"({"status":"ok","status":"error","orders":[]})"},
  };
  // Each bad entry comes after a good one, so a reader that returned the rows before the fault
  // would be caught. The id 9223372036854775808 is one past the largest signed 64-bit value and
  // must be refused, not wrapped. The last change spoils both id and price, so the two readers
  // must also agree on which fault is reported.
  for (const char* change : {R"({"id":"71"})", R"({"id":71.5})", R"({"id":"<absent>"})", R"({"id":null})", R"({"id":9223372036854775808})",
                             R"({"price":"2.5"})", R"({"mrl":null})", R"({"image":5})", R"({"currency":"<absent>"})",
                             R"({"spend":true})", R"({"ct":"1"})", R"({"specs":[]})", R"({"specs":null})", R"({"si":"4321"})",
                             R"({"my_past_rating":"4.5"})", R"({"mon_container":"2"})", R"({"flashbid":1})", R"({"paused":"false"})",
                             R"({"online":0})", R"({"fee":"<absent>"})", R"({"creation_fee":null})", R"({"id":"x","price":"y"})"})
    cases.emplace_back(std::string("entry ") + change, reply({good, entryText(change)}));
  {
    // Longer than the list of 2500 above, with the fault at index 2900, so it has to be found far
    // into the work and still fail the whole reply.
    std::vector<std::string> many(3000, good);
    many[2900] = entryText(R"({"si":"late"})");
    cases.emplace_back("a bad entry late in a long list", reply(many));
    // Reuses the same slot. The previous case already holds its finished text, so this does not
    // alter it.
    many[2900] = "[]";
    cases.emplace_back("a late entry that is not an object", reply(many));
  }
  // The first entry is valid, as its own price follows the oversized one, but that number sends
  // the reply to the general reader. The fault in the second entry must still come out with the
  // same message.
  cases.emplace_back("a bad entry past a number the quick reader cannot hold",
                     reply({R"({"price":1e400,)" + good.substr(1), entryText(R"({"si":"1"})")}));
  for (const auto& [name, text] : cases) {
    const Outcome got = quick(text);
    EXPECT_EQ(describe(got), describe(general(text))) << name;
    // Guards against both readers accepting a bad reply, which the comparison of texts alone would
    // let through.
    EXPECT_TRUE(std::holds_alternative<std::string>(got)) << name << ": " << describe(got);
  }
}

}  // namespace
