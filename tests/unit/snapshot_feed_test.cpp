// The spot auction's snapshot: the fixed texts of bids and GPUs, which servers are kept and in
// what order the checks run, every key's type, the Flash bid row and its error row, reading the
// owner and active flag back out of a bids text, and the quick reader held to the general one
// over many snapshots, faulty ones and the demo marketplace's included.

#include "domain/entities/snapshot_server.h"
#include "foundation/json_text.h"
#include "infrastructure/feeds/reply_pieces.h"
#include "infrastructure/feeds/snapshot_feed.h"
#include "domain/rules/parse_data.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <unistd.h>
#include <variant>

namespace json = boost::json;

namespace {

// --- Snapshots made to order. ---

json::object bid(std::int64_t id, std::int64_t owner, bool active, double price, std::int64_t pl = 300) {
  // The arguments start with id and then owner, while the object has owner first. All nine keys
  // that the reader asks of a bid are present, so a test can spoil one of them and know which
  // fault to expect.
  return json::object{{"owner", owner}, {"id", id},       {"active", active},       {"to_cache", false},   {"cached", false},
                      {"price", price}, {"currency", "ORMIX-Blockchain"}, {"pl", pl}, {"bid_too_low", false}};
}

// The five lists and the model are what a GPU must have. The defaults differ from list to list, so
// a swapped pair would show in the text of the oc cell.
json::object gpu(const std::string& model = "RTX 4090") {
  return json::object{{"pl", json::array{150, 450}},         {"mem_lock", json::array{405, 10501}},
                      {"core_lock", json::array{210, 3120}}, {"mem_offset", json::array{-2000, 3000}},
                      {"core_offset", json::array{-500, 500}}, {"model", model}};
}

// This server passes the filters: online, not rented on demand, working, and with a rental length
// above 0. The ram is sent whole on purpose of the kinds: its cell must still be a real.
json::object server() {
  return json::object{{"online", true},
                      {"on_demand_rented", false},
                      {"working_properly", true},
                      {"max_rental_length", 168},
                      {"bids", json::array{bid(701, 12, true, 0.25)}},
                      {"cpu", "AMD EPYC 7302"},
                      {"cores", 16},
                      {"threads", 32},
                      {"ram", 64},
                      {"gpus", json::array{gpu(), gpu()}},
                      {"cuda", "12.2"},
                      {"cc", "DE"},
                      {"host", 10000},
                      {"reliability", 0.9902},
                      {"min_bid", 7.39},
                      {"energy_price", 0.306}};
}

// The server with its keys changed: a JSON object of new values, "<absent>" removing a key.
// Keys keep their places (a removed key is left out, not swapped with the last).
json::object server(const std::string& changes, json::object base = server()) {
  // The base need not be a server. The tests of bids and GPUs pass one of those instead, to have a
  // key removed without disturbing the order of the others.
  const json::object parsed = json_text::parse(changes).as_object();
  json::object out;
  for (const auto& [key, value] : base) {
    const json::value* change = parsed.if_contains(key);
    if (!change) out[key] = value;
    else if (!(change->is_string() && change->get_string() == "<absent>")) out[key] = *change;
  }
  // Keys the base lacks go to the end, in the order in which the changes name them; "<absent>" for
  // such a key does nothing.
  for (const auto& [key, value] : parsed)
    if (!base.contains(key) && !(value.is_string() && value.get_string() == "<absent>")) out[key] = value;
  return out;
}

// Takes pairs and not an object, so the servers are written in exactly the order given. The ids
// pass through the JSON writer, which escapes quotes, backslashes and line breaks in them.
std::string snapshot(const std::vector<std::pair<std::string, json::value>>& servers) {
  std::string out = "{";
  for (std::size_t i = 0; i < servers.size(); ++i)
    out += (i ? "," : "") + json_text::write(json::string(servers[i].first)) + ":" + json_text::write(servers[i].second);
  return out + "}";
}

QByteArray bytes(const std::string& text) {
  // The space is reserved before the text is appended, so the spare bytes are there behind the
  // text when a reader gets it.
  QByteArray out;
  out.reserve(static_cast<qsizetype>(text.size()) + 64);  // as the HTTP client keeps replies
  out.append(text.data(), static_cast<qsizetype>(text.size()));
  return out;
}

// --- Both readers, and their outcomes as comparable texts. ---

using Outcome = std::variant<std::vector<GridRow>, std::string>;

// Uses a new feed for each text, so no state of the parser passes from one case to the next. A
// failure becomes the text of its exception; anything that is not a runtime_error escapes and
// fails the test.
Outcome quick(const std::string& text) {
  try {
    SnapshotFeed feed;
    const GridTable table = feed.read(bytes(text));
    std::vector<GridRow> rows;
    for (std::size_t r = 0; r < table.rowCount(); ++r) rows.push_back(table.row(r));
    return rows;
  } catch (const std::runtime_error& e) {
    return std::string(e.what());
  }
}

// Goes the long way, which serves as the yardstick: servers checks and filters the snapshot into
// plain structs, then row turns each struct into cells. Failures are caught exactly as in quick,
// so the two outcomes can be compared.
Outcome general(const std::string& text) {
  try {
    std::vector<GridRow> rows;
    for (const SnapshotServer& s : SnapshotFeed::servers(bytes(text))) rows.push_back(SnapshotFeed::row(s));
    return rows;
  } catch (const std::runtime_error& e) {
    return std::string(e.what());
  }
}

// Each cell with its kind: the text 8 and the number 8 must not pass for each other.
std::string describe(const Outcome& outcome) {
  if (const auto* error = std::get_if<std::string>(&outcome)) return "error: " + *error;
  std::string out;
  for (const GridRow& row : std::get<std::vector<GridRow>>(outcome)) {
    out += "{";
    // The index of the alternative that a value holds picks one letter out of five, which is
    // printed before the text. A new alternative in the value type needs a new letter here, or the
    // index runs past the letters.
    for (const auto& [field, value] : row.entries())
      out += field.toStdString() + "=" + "nbidt"[value.raw().index()] + ":" + value.textForm().toStdString() + " ";
    out += "}\n";
  }
  return out;
}

// Rows turn up as a text starting with "rows: ", so a test that expected an error fails with the
// rows printed and needs no check of its own.
std::string errorOf(const Outcome& outcome) {
  const auto* error = std::get_if<std::string>(&outcome);
  return error ? *error : "rows: " + describe(outcome);
}

// Returns a reference into the outcome, so the caller must keep the outcome in a variable: with a
// temporary the reference would dangle. For an error it records a failure and hands out a static
// empty vector, which stays valid after the return.
const std::vector<GridRow>& rowsOf(const Outcome& outcome) {
  static const std::vector<GridRow> none;
  const auto* rows = std::get_if<std::vector<GridRow>>(&outcome);
  EXPECT_TRUE(rows) << describe(outcome);
  return rows ? *rows : none;
}

// The one row of a snapshot of one server, by the general reader (the quick one is held to it
// below).
GridRow rowOf(const json::object& s, const std::string& id = "20001") {
  // The outcome is held in a variable because rows refers into it; the row itself is returned as a
  // copy.
  const Outcome outcome = general(snapshot({{id, s}}));
  const std::vector<GridRow>& rows = rowsOf(outcome);
  // With any other number of rows the result is an empty row, so the comparisons that follow fail
  // instead of reading past the end.
  return rows.size() == 1 ? rows[0] : GridRow();
}

// --- Texts. ---

TEST(SnapshotText, PricesInTheProgramsNumberForm) {
  // Whole prices get a ".0", and small ones stay in plain digits down to 0.000001, while 1e-7 is
  // written with an exponent.
  for (const auto& [price, text] : std::vector<std::pair<double, QString>>{
           {1.0, "1.0"}, {0.25, "0.25"}, {0.0004, "0.0004"}, {1e-7, "1e-7"}, {0.000001, "0.000001"}, {12.0, "12.0"}, {10.26, "10.26"}})
    EXPECT_EQ(snapshot_text::bid({12, 7, true, price, 300}), "ID: 7 | Owner: 12 | Active: true | Price: " + text + " | PL: 300") << text.toStdString();
  // The struct begins with owner and then id, but the text puts the id first: {-3, 0, ...} is
  // written "ID: 0 | Owner: -3". Negative numbers are kept as they are.
  EXPECT_EQ(snapshot_text::bid({-3, 0, false, 2, -1}), "ID: 0 | Owner: -3 | Active: false | Price: 2.0 | PL: -1");
}

TEST(SnapshotText, ListsAndGpus) {
  EXPECT_EQ(snapshot_text::integers({}), "[]");
  EXPECT_EQ(snapshot_text::integers({-2000, 3000}), "[-2000, 3000]");
  EXPECT_EQ(snapshot_text::integers({5}), "[5]");
  // The lists have two, one and no elements, since the text has to follow the length of each list
  // and not assume a pair of limits.
  const SnapshotServerGpu a{{150, 450}, {405}, {}, {-2000, 3000}, {-500, 500}, QStringLiteral("RTX 4090")};
  const QString aText = "RTX 4090: pl: [150, 450] | memLock: [405] | coreLock: [] | memOffset: [-2000, 3000] | coreOffset: [-500, 500]";
  EXPECT_EQ(snapshot_text::gpu(a), aText);
  SnapshotServerGpu b = a;
  // Letters beyond ASCII in a model must come through unchanged.
  b.model = QStringLiteral("Карта Ä");
  EXPECT_EQ(snapshot_text::gpus({a, b}), "[" + aText + ", " + QString(aText).replace("RTX 4090", "Карта Ä") + "]");
  EXPECT_EQ(snapshot_text::gpus({}), "[]");
}

// Makes 2 * count bids, an inactive one after each active one. The active ids run from 1 and the
// owners from firstOwner, so activeBids(6, 20) has the owners 20 to 25. With the default the owner
// equals the id, and bidsOf relies on that.
std::vector<SnapshotServerBid> activeBids(int count, std::int64_t firstOwner = 1) {
  std::vector<SnapshotServerBid> out;
  for (int i = 1; i <= count; ++i) {
    out.push_back({firstOwner + i - 1, i, true, 0.5, 100});
    out.push_back({99, 1000 + i, false, 9, 100});  // inactive bids between are never written
  }
  return out;
}

// Builds the expected text from ids; 0 stands for the "..." where bids are left out. Price and
// power limit must stay the same as in activeBids.
QString bidsOf(std::initializer_list<int> ids) {
  QStringList items;
  for (int id : ids) items << (id == 0 ? QStringLiteral("...") : snapshot_text::bid({id, id, true, 0.5, 100}));
  return "(" + items.join(", ") + ")";
}

// Up to five active bids are written in full, from 6 to 100 the first three and the last two,
// beyond that at most the first. With six just bid 4 gives way to the dots. The limits count
// active bids: the case of five has ten bids in its list and still shows all five.
TEST(SnapshotText, ActiveBidsAllUpToFiveThenTheEnds) {
  EXPECT_EQ(snapshot_text::activeBids({}), "()");
  EXPECT_EQ(snapshot_text::activeBids({{1, 2, false, 1, 1}}), "()");
  EXPECT_EQ(snapshot_text::activeBids(activeBids(1)), bidsOf({1}));
  EXPECT_EQ(snapshot_text::activeBids(activeBids(5)), bidsOf({1, 2, 3, 4, 5}));
  EXPECT_EQ(snapshot_text::activeBids(activeBids(6)), bidsOf({1, 2, 3, 0, 5, 6}));
  EXPECT_EQ(snapshot_text::activeBids(activeBids(7)), bidsOf({1, 2, 3, 0, 6, 7}));
  EXPECT_EQ(snapshot_text::activeBids(activeBids(100)), bidsOf({1, 2, 3, 0, 99, 100}));
  EXPECT_EQ(snapshot_text::activeBids(activeBids(101)), bidsOf({1, 0}));
}

TEST(SnapshotText, PastAHundredTheFirstBidOnlyWhenAtMost73Characters) {
  // 46 fixed characters, then id, owner, price and power limit.
  const SnapshotServerBid at73{1234567890, 1234567890, true, 0.25, 123};
  const SnapshotServerBid at74{1234567890, 1234567890, true, 0.25, 1234};
  ASSERT_EQ(snapshot_text::bid(at73).size(), 73);
  ASSERT_EQ(snapshot_text::bid(at74).size(), 74);
  for (const auto& [first, text] : std::vector<std::pair<SnapshotServerBid, QString>>{
           {at73, "(" + snapshot_text::bid(at73) + ", ...)"}, {at74, "(...)"}}) {
    // An inactive bid stands in front, so the one that is measured must be the first active bid
    // and not the first in the list.
    std::vector<SnapshotServerBid> bids{{5, 5, false, 1, 1}, first};
    // With these 100 there are 101 active bids, one more than the longer form allows.
    for (int i = 0; i < 100; ++i) bids.push_back({7, 2000 + i, true, 1, 1});
    EXPECT_EQ(snapshot_text::activeBids(bids), text);
    bids.pop_back();  // 100 active: the ends instead
    // At 100 active bids the length of the first no longer matters: the one with 74 characters is
    // written too.
    EXPECT_TRUE(snapshot_text::activeBids(bids).startsWith("(" + snapshot_text::bid(first) + ", ")) << first.pl;
  }
}

// --- Which servers are kept. ---

TEST(SnapshotFilters, KeptOnlyWhenOpenForBiddingCheckedInOrder) {
  // The checks run in the order online, on_demand_rented, working_properly, max_rental_length, and
  // the first that rules a server out ends them. Whatever comes later in that order, or lies
  // beyond the filters, is then not looked at, even when it is missing or of the wrong type.
  struct Case {
    const char* changes;
    const char* outcome;  // "kept", "skipped" or the error
  };
  // The second and third cases are offline servers with faults in later keys, and they are skipped
  // without an error. The fourth passes the first two checks and so reaches the missing key, which
  // is a failure. A rental length of 0.0 is an error and not a skip, because the type is checked
  // before the value.
  const std::vector<Case> cases = {
      {"{}", "kept"},
      {R"({"online":false,"working_properly":"<absent>"})", "skipped"},
      {R"({"online":false,"on_demand_rented":"x","working_properly":7,"max_rental_length":"y","cuda":"abc"})", "skipped"},
      {R"({"online":true,"on_demand_rented":false,"working_properly":"<absent>"})", R"(server "20001": "working_properly" is missing)"},
      {R"({"on_demand_rented":true,"working_properly":"<absent>","bids":7})", "skipped"},
      {R"({"working_properly":false,"max_rental_length":"<absent>"})", "skipped"},
      {R"({"max_rental_length":0,"bids":"<absent>"})", "skipped"},
      {R"({"max_rental_length":-5})", "skipped"},
      {R"({"max_rental_length":1})", "kept"},
      {R"({"online":"<absent>"})", R"(server "20001": "online" is missing)"},
      {R"({"online":1})", R"(server "20001": "online" is not a boolean)"},
      {R"({"online":null})", R"(server "20001": "online" is not a boolean)"},
      {R"({"on_demand_rented":"false"})", R"(server "20001": "on_demand_rented" is not a boolean)"},
      {R"({"on_demand_rented":"<absent>"})", R"(server "20001": "on_demand_rented" is missing)"},
      {R"({"working_properly":1})", R"(server "20001": "working_properly" is not a boolean)"},
      {R"({"max_rental_length":1.5})", R"(server "20001": "max_rental_length" is not an integer)"},
      {R"({"max_rental_length":0.0})", R"(server "20001": "max_rental_length" is not an integer)"},
      {R"({"max_rental_length":"<absent>"})", R"(server "20001": "max_rental_length" is missing)"},
      // Only open servers are looked at beyond the filters: a broken one fails the whole snapshot.
      {R"({"cuda":"abc","bids":"<absent>"})", R"(server "20001": "bids" is missing)"},
  };
  for (const Case& c : cases) {
    const std::string text = snapshot({{"20001", server(c.changes)}});
    const Outcome got = general(text);
    const std::string expected = c.outcome;
    if (expected == "kept") EXPECT_EQ(rowsOf(got).size(), 1u) << c.changes;  // `got` outlives the reference
    else if (expected == "skipped") EXPECT_TRUE(rowsOf(got).empty()) << c.changes;
    else EXPECT_EQ(errorOf(got), expected) << c.changes;
    // The quick reader must agree on each case, including the wording of the error.
    EXPECT_EQ(describe(quick(text)), describe(got)) << c.changes;
  }
}

TEST(SnapshotFilters, OneBrokenKeptServerFailsAllAndOrderIsKept) {
  // The ids are sent as 3, 1, 2 and the server in the middle is skipped, so the rows must be those
  // of 3 and then 2.
  const std::string text = snapshot({{"3", server()}, {"1", server(R"({"online":false})")}, {"2", server(R"({"max_rental_length":9})")}});
  const Outcome outcome = general(text);
  const std::vector<GridRow>& rows = rowsOf(outcome);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].value("rig_id"), GridValue(std::int64_t(3))) << "the document's order, not the ids'";
  EXPECT_EQ(rows[1].value("mrl"), GridValue(std::int64_t(9)));
  // A single fault discards the rows of the sound servers before and after it too.
  EXPECT_EQ(errorOf(general(snapshot({{"3", server()}, {"4", server(R"({"cc":null})")}, {"5", server()}}))),
            R"(server "4": "cc" is not a text)");
}

// --- Every key's type. ---

TEST(SnapshotKeys, EachKeyOfAServerMustHaveItsType) {
  // Integer keys refuse 16.0 and 1e4 although both are whole, since the way the number is written
  // decides. Number keys take whole and fractional values alike but no texts. The value for
  // threads is 2^63, one more than a signed 64-bit integer can hold.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {R"({"bids":{}})", R"("bids" is not a list)"},
      {R"({"cpu":5})", R"("cpu" is not a text)"},
      {R"({"cpu":"<absent>"})", R"("cpu" is missing)"},
      {R"({"cores":16.0})", R"("cores" is not an integer)"},
      {R"({"cores":"16"})", R"("cores" is not an integer)"},
      {R"({"threads":9223372036854775808})", R"("threads" is not an integer)"},
      {R"({"ram":"64"})", R"("ram" is not a number)"},
      {R"({"ram":null})", R"("ram" is not a number)"},
      {R"({"gpus":"RTX"})", R"("gpus" is not a list)"},
      {R"({"gpus":"<absent>"})", R"("gpus" is missing)"},
      {R"({"cuda":12.2})", R"("cuda" is not a text)"},
      {R"({"cuda":"abc"})", R"("cuda" is not a number)"},
      {R"({"cc":["DE"]})", R"("cc" is not a text)"},
      {R"({"host":"10000"})", R"("host" is not an integer)"},
      {R"({"host":1e4})", R"("host" is not an integer)"},
      {R"({"reliability":true})", R"("reliability" is not a number)"},
      {R"({"min_bid":"<absent>"})", R"("min_bid" is missing)"},
      {R"({"energy_price":{}})", R"("energy_price" is not a number)"},
      // The first fault in the order of the keys is named, wherever it stands in the object.
      {R"({"energy_price":"x","cpu":1})", R"("cpu" is not a text)"},
  };
  for (const auto& [changes, what] : cases)
    EXPECT_EQ(errorOf(general(snapshot({{"20001", server(changes)}}))), std::string(R"(server "20001": )") + what) << changes;
  // Faults of the document as a whole are reported without naming a server.
  EXPECT_EQ(errorOf(general(snapshot({{"77", json::array{}}}))), R"(server "77" is not an object)");
  EXPECT_EQ(errorOf(general("[]")), "the snapshot is not an object");
  EXPECT_EQ(errorOf(general(R"({"1":)")), "the snapshot is not valid JSON");
}

TEST(SnapshotKeys, EachKeyOfABidAndAGpuMustHaveItsType) {
  // Puts the spoiled bid behind a sound inactive one, so the error has to say bid 2: positions
  // count from 1 and include inactive bids.
  auto withBid = [](const std::string& key, const json::value& value) {
    json::object b = bid(1, 2, true, 0.5);
    // Reuses the helper for servers with the bid as its base; with "<absent>" it leaves the key
    // out and keeps the others in order.
    if (value.is_string() && value.get_string() == "<absent>") b = server(R"({")" + key + R"(":"<absent>"})", b);
    else b[key] = value;
    json::object s = server();
    s["bids"] = json::array{bid(9, 9, false, 1), b};
    return s;
  };
  // The keys to_cache, cached, currency and bid_too_low show up in no cell, yet they must be
  // present and of the right type like the rest.
  const std::vector<std::tuple<const char*, json::value, const char*>> bidCases = {
      {"owner", "12", R"(bid 2: "owner" is not an integer)"}, {"id", 1.5, R"(bid 2: "id" is not an integer)"},
      {"active", 1, R"(bid 2: "active" is not a boolean)"},    {"to_cache", nullptr, R"(bid 2: "to_cache" is not a boolean)"},
      {"cached", "<absent>", R"(bid 2: "cached" is missing)"}, {"price", "0.5", R"(bid 2: "price" is not a number)"},
      {"currency", 1, R"(bid 2: "currency" is not a text)"},  {"pl", 300.5, R"(bid 2: "pl" is not an integer)"},
      {"bid_too_low", "<absent>", R"(bid 2: "bid_too_low" is missing)"},
  };
  for (const auto& [key, value, what] : bidCases)
    EXPECT_EQ(errorOf(general(snapshot({{"5", withBid(key, value)}}))), std::string(R"(server "5": )") + what) << key;
  {
    json::object s = server();
    s["bids"] = json::array{bid(9, 9, false, 1), 7};
    EXPECT_EQ(errorOf(general(snapshot({{"5", s}}))), R"(server "5": bid 2 is not an object)");
  }

  // Here the spoiled GPU is the server's single one, so the errors name GPU 1; the second place is
  // covered by the null further down.
  auto withGpu = [](const std::string& key, const json::value& value) {
    json::object g = gpu();
    if (value.is_string() && value.get_string() == "<absent>") g = server(R"({")" + key + R"(":"<absent>"})", g);
    else g[key] = value;
    json::object s = server();
    s["gpus"] = json::array{g};
    return s;
  };
  // A list with one wrong element gives the same message as a value that is no list at all.
  const std::vector<std::tuple<const char*, json::value, const char*>> gpuCases = {
      {"pl", json::array{1, 2.5}, R"(GPU 1: "pl" is not a list of integers)"},
      {"mem_lock", 405, R"(GPU 1: "mem_lock" is not a list of integers)"},
      {"core_lock", json::array{"210"}, R"(GPU 1: "core_lock" is not a list of integers)"},
      {"mem_offset", "<absent>", R"(GPU 1: "mem_offset" is missing)"},
      {"core_offset", nullptr, R"(GPU 1: "core_offset" is not a list of integers)"},
      {"model", 4090, R"(GPU 1: "model" is not a text)"},
      {"model", "<absent>", R"(GPU 1: "model" is missing)"},
  };
  for (const auto& [key, value, what] : gpuCases)
    EXPECT_EQ(errorOf(general(snapshot({{"5", withGpu(key, value)}}))), std::string(R"(server "5": )") + what) << key;
  {
    json::object s = server();
    s["gpus"] = json::array{gpu(), nullptr};
    EXPECT_EQ(errorOf(general(snapshot({{"5", s}}))), R"(server "5": GPU 2 is not an object)");
  }
}

TEST(SnapshotKeys, CudaIsTheDecimalNumberItsTextWrites) {
  // The snapshot sends cuda as a text while the cell holds a number. A sign, an exponent, and
  // digits on just one side of the point are accepted.
  for (const auto& [text, value] : std::vector<std::pair<const char*, double>>{
           {"12.2", 12.2}, {"12", 12.0}, {"0.5", 0.5}, {"-1.5", -1.5}, {"+3", 3.0}, {".5", 0.5}, {"5.", 5.0}, {"1e1", 10.0}, {"1.2E-1", 0.12}}) {
    const std::string changes = std::string(R"({"cuda":")") + text + "\"}";
    EXPECT_EQ(rowOf(server(changes)).value("cuda"), GridValue(value)) << text;
  }
  // The whole text must be a number written in ASCII digits: spaces around it, hexadecimal, the
  // names of infinity and NaN, and digits of other scripts are refused. So is 1e400, which is well
  // formed but too large for a double.
  for (const char* text : {"abc", "", " 12.2", "12.2 ", "12.2x", "12,2", "1.2.3", "0x1A", "inf", "NaN", "Infinity", "-", ".", "e5", "1e", "1e400", "١٢"}) {
    const std::string changes = std::string(R"({"cuda":)") + json_text::write(json::string(text)) + "}";
    EXPECT_EQ(errorOf(general(snapshot({{"8", server(changes)}}))), R"(server "8": "cuda" is not a number)") << '"' << text << '"';
  }
}

// --- The row. ---

TEST(SnapshotRow, TheSixteenCellsInOrderWithTheirKinds) {
  const GridRow row = rowOf(server());
  QStringList fields;
  // The names are gathered by walking the entries, because reading cells by name could not reveal
  // a wrong order.
  for (const auto& [field, value] : row.entries()) fields << field;
  EXPECT_EQ(fields.join(","), "rig_id,bids,cpu,cores,threads,ram,gpus,oc,cuda,mrl,cc,host,reliability,min_bid,energy_price,cur_bid");
  // The published list of fields has to change together with the row, in the same order.
  EXPECT_EQ(QStringList(SnapshotFeed::fields().begin(), SnapshotFeed::fields().end()).join(","), fields.join(","));
  EXPECT_EQ(row.value("rig_id"), GridValue(std::int64_t(20001)));
  EXPECT_EQ(row.value("bids"), GridValue("(ID: 701 | Owner: 12 | Active: true | Price: 0.25 | PL: 300)"));
  EXPECT_EQ(row.value("cpu"), GridValue("AMD EPYC 7302"));
  EXPECT_EQ(row.value("cores"), GridValue(std::int64_t(16)));
  EXPECT_EQ(row.value("threads"), GridValue(std::int64_t(32)));
  EXPECT_EQ(row.value("ram"), GridValue(64.0)) << "a real, though sent whole";
  EXPECT_EQ(row.value("gpus"), GridValue("x2 RTX 4090"));
  const QString one = "RTX 4090: pl: [150, 450] | memLock: [405, 10501] | coreLock: [210, 3120] | memOffset: [-2000, 3000] | coreOffset: [-500, 500]";
  // The oc text repeats a GPU for each time it is listed, even when two are equal; the count and
  // model stand in the gpus cell.
  EXPECT_EQ(row.value("oc"), GridValue("[" + one + ", " + one + "]"));
  EXPECT_EQ(row.value("cuda"), GridValue(12.2));
  EXPECT_EQ(row.value("mrl"), GridValue(std::int64_t(168)));
  EXPECT_EQ(row.value("cc"), GridValue("DE"));
  EXPECT_EQ(row.value("host"), GridValue(std::int64_t(10000)));
  EXPECT_EQ(row.value("reliability"), GridValue(0.9902));
  EXPECT_EQ(row.value("min_bid"), GridValue(7.39));
  EXPECT_EQ(row.value("energy_price"), GridValue(0.306));
  EXPECT_EQ(row.value("cur_bid"), GridValue(0.25));
}

TEST(SnapshotRow, CurrentBidIsTheFirstActiveOne) {
  json::object s = server();
  // Bid 1 is inactive and passed over, so the current bid is the 0.7 of bid 2, and the bids text
  // starts with bid 2 as well.
  s["bids"] = json::array{bid(1, 10, false, 0.5), bid(2, 11, true, 0.7), bid(3, 12, true, 0.6)};
  GridRow row = rowOf(s);
  EXPECT_EQ(row.value("cur_bid"), GridValue(0.7));
  EXPECT_EQ(row.value("bids"), GridValue("(ID: 2 | Owner: 11 | Active: true | Price: 0.7 | PL: 300, "
                                         "ID: 3 | Owner: 12 | Active: true | Price: 0.6 | PL: 300)"));
  for (const json::array& bids : {json::array{}, json::array{bid(1, 10, false, 0.5)}}) {
    s["bids"] = bids;
    row = rowOf(s);
    // Without an active bid, be it an empty list or one inactive entry, the cell holds the real
    // 0.0 and is not null.
    EXPECT_EQ(row.value("cur_bid"), GridValue(0.0)) << bids.size();
    EXPECT_EQ(row.value("bids"), GridValue("()")) << bids.size();
  }
}

// The count covers all GPUs but the name is taken from the first, so A and B together read "x2 A".
TEST(SnapshotRow, GpusNamesTheCountAndTheFirstModel) {
  json::object s = server();
  s["gpus"] = json::array{gpu("A"), gpu("B")};
  EXPECT_EQ(rowOf(s).value("gpus"), GridValue("x2 A"));
  s["gpus"] = json::array{gpu("Ä ünïcode")};
  EXPECT_EQ(rowOf(s).value("gpus"), GridValue(QStringLiteral("x1 Ä ünïcode")));
}

// An id becomes a number only if that loses nothing: 007 and +5 would not come back as sent, and
// 9223372036854775808 is one past the largest signed 64-bit integer. These stay texts, as does -5.
TEST(SnapshotRow, RigIdIsANumberOnlyForPlainDigits) {
  struct Case {
    const char* id;
    GridValue value;
  };
  for (const Case& c : {Case{"20001", std::int64_t(20001)}, Case{"0", std::int64_t(0)}, Case{"9223372036854775807", std::int64_t(9223372036854775807)},
                        Case{"9223372036854775808", "9223372036854775808"}, Case{"007", "007"}, Case{"-5", "-5"}, Case{"+5", "+5"},
                        Case{"12a", "12a"}, Case{"", ""}, Case{"rig 5", "rig 5"}, Case{"١٢", "١٢"}})
    EXPECT_EQ(rowOf(server(), c.id).value("rig_id"), c.value) << c.id;
}

TEST(SnapshotRow, AServerWithoutGpusGivesTheErrorRowNamingIt) {
  const std::string text = snapshot({{"1", server()}, {"42", server(R"({"gpus":[]})")}, {"3", server()}});
  const Outcome outcome = general(text);
  const std::vector<GridRow>& rows = rowsOf(outcome);
  ASSERT_EQ(rows.size(), 3u);
  // The error row has two cells and not sixteen, and it stands in the place of the server it
  // replaces.
  EXPECT_EQ(rows[1], (GridRow{{"rig_id", GridValue("error")}, {"gpus", GridValue("No GPUs on server 42")}}));
  EXPECT_EQ(rows[0].size(), 16u) << "the others keep their rows";
  EXPECT_EQ(rows[2].value("rig_id"), GridValue(std::int64_t(3)));
  // The remaining keys are checked before the lack of GPUs is dealt with, so a fault in host,
  // which comes after gpus, still counts.
  EXPECT_EQ(errorOf(general(snapshot({{"42", server(R"({"gpus":[],"host":"x"})")}}))), R"(server "42": "host" is not an integer)")
      << "a broken server without GPUs still fails the snapshot";
  EXPECT_EQ(describe(quick(text)), describe(general(text)));
}

// --- The owner and active flag of a bids text. ---

TEST(ParseData, TheLastBidWrittenDecides) {
  struct Case {
    // No text at all gives no result, whereas an empty text gives a result with no owner and not
    // active.
    std::optional<QString> text;
    std::optional<ParsedData> parsed;
  };
  const QString two = snapshot_text::activeBids({{12, 1, true, 0.5, 100}, {13, 2, true, 0.6, 100}});
  // A bids text never holds an inactive bid, so one is made by changing the word in the finished
  // text.
  const QString activeThenNot = snapshot_text::activeBids({{12, 1, true, 0.5, 100}}).replace("true", "false");
  // The key names must match in case, but the value true need not. Parentheses are dropped
  // wherever they stand. A part with a second colon, such as "Owner: 7:8", is ignored, while
  // "Owner:" with nothing behind it gives an empty owner. With 101 bids just the first is written,
  // so its owner 20 is the answer.
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt},
      {two, ParsedData{"13", true}},
      {"()", ParsedData{std::nullopt, false}},
      {"", ParsedData{std::nullopt, false}},
      {activeThenNot, ParsedData{"12", false}},
      {"(ID: 1 | Owner: 5 | Active: TRUE | Price: 1.0 | PL: 1)", ParsedData{"5", true}},
      {"Owner:  7  |Active:tRuE", ParsedData{"7", true}},
      {"Owner: 7 | Active: yes", ParsedData{"7", false}},
      {"Owner: 7:8 | Active: true", ParsedData{std::nullopt, true}},
      {"Owner: | Active: true ", ParsedData{"", true}},
      {"Ow(ner): 9) | (Active: (true", ParsedData{"9", true}},
      {"Owner: 1 | Owner: 2", ParsedData{"2", false}},
      {"owner: 1 | Active: truee", ParsedData{std::nullopt, false}},
      {"|||", ParsedData{std::nullopt, false}},
      {snapshot_text::activeBids(activeBids(6, 20)), ParsedData{"25", true}},
      {snapshot_text::activeBids(activeBids(101, 20)), ParsedData{"20", true}},
  };
  for (const Case& c : cases) EXPECT_EQ(utils::parseData(c.text), c.parsed) << (c.text ? c.text->toStdString() : "none");
}

// --- The quick reader against the general one. ---

std::string fromDemoMarketplace(std::size_t servers) {
  // The directory of the tool comes from the environment if it is set there, otherwise it is found
  // relative to the running test program, so the working directory does not matter.
  std::string dir;
  if (const char* env = std::getenv("BRIMVALE_BIN_DIR")) {
    dir = env;
  } else {
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    // readlink adds no terminating zero, so the length it returns is what bounds the string; on
    // failure the path is empty.
    const std::string exe(path, n > 0 ? static_cast<std::size_t>(n) : 0);
    dir = exe.substr(0, exe.rfind('/')) + "/../bin";
  }
  const std::string command = dir + "/brimvale-demo-market --seed 1 --dump snapshot --servers " + std::to_string(servers);
  std::string text;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return text;
  char buffer[1 << 16];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, got);
  // A tool that ends with an error may have printed half a snapshot. Its output is thrown away, so
  // callers need to check just for an empty text.
  if (::pclose(pipe) != 0) text.clear();
  return text;
}

::testing::AssertionResult sameOutcome(const std::string& text) {
  // The outcomes are compared as texts that include the kind of each cell, so rows and errors go
  // through the same comparison.
  const std::string fast = describe(quick(text));
  const std::string plain = describe(general(text));
  if (fast == plain) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < fast.size() && at < plain.size() && fast[at] == plain[at]) ++at;
  // Shows 500 characters from 200 before the first difference: one at 1000 is shown from 800 on.
  // The position is never beyond the end of either text, so both substr calls are valid.
  const std::size_t from = at > 200 ? at - 200 : 0;
  return ::testing::AssertionFailure() << "quick: …" << fast.substr(from, 500) << "\ngeneral: …" << plain.substr(from, 500);
}

TEST(SnapshotFeedDifferential, TheSameRowsAsTheGeneralReader) {
  // Builds a snapshot of count servers with ids from 100000 on, the content of each made from its
  // number.
  auto many = [](int count, const std::function<json::object(int)>& make) {
    std::vector<std::pair<std::string, json::value>> out;
    for (int i = 0; i < count; ++i) out.emplace_back(std::to_string(100000 + i), make(i));
    return snapshot(out);
  };
  json::object manyBids = server();
  {
    json::array bids;
    // Each third bid is inactive, which leaves 100 active ones of 150, the largest number still
    // written with both ends.
    for (int i = 0; i < 150; ++i) bids.push_back(bid(i, 1000 + i, i % 3 != 0, 0.0004 * i));
    manyBids["bids"] = bids;
  }
  // Covers negative zero sent for a real and for an integer, a real small enough to need an
  // exponent, and a whole number above 2^53 in a real cell.
  json::object oddNumbers = server(R"({"ram":-0,"reliability":1e-7,"min_bid":0.0,"energy_price":123456789012345678,"host":-0,"cores":0})");
  // The smallest 64-bit integer is written as a subtraction because its digits without the sign do
  // not fit the type.
  oddNumbers["bids"] = json::array{bid(-1, 0, true, 1e300), bid(9223372036854775807, -9223372036854775807 - 1, true, -0.0)};
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"one server", snapshot({{"20001", server()}})},
      {"empty", "{}"},
      {"all skipped", snapshot({{"1", server(R"({"online":false})")}, {"2", server(R"({"on_demand_rented":true})")}})},
      {"ids of every kind", snapshot({{"007", server()}, {"-5", server()}, {"", server()}, {"x y", server()}, {"18446744073709551616", server()},
                                      {"Ä\"\\\n", server()}})},
      {"many bids", snapshot({{"1", manyBids}})},
      {"odd numbers", snapshot({{"1", oddNumbers}})},
      {"unknown keys and keys sent twice: the last counts",
       [] {
         // Cutting the opening brace off the first server lets other keys be put in front of its
         // own, so cuda and online come twice or more and the last ones count. The second server
         // loses its closing brace instead, to get a second cpu at the end.
         const std::string a = json_text::write(server()), b = json_text::write(server(R"({"cpu":"first"})"));
         return R"({"1":{"x":{"deep":[1,[2,{"y":null}]]},"cuda":"1","online":false,"online":true,)" + a.substr(1) + R"(,"2":)" +
                b.substr(0, b.size() - 1) + R"(,"cpu":"second"}})";
       }()},
      {"bids and gpus with extra keys",
       [] {
         json::object s = server();
         json::object b = bid(1, 2, true, 3);
         b["note"] = json::array{1, 2};
         json::object g = gpu("M");
         g["vendor"] = "N";
         // Two GPUs of model M now have different lists, so a text remembered for the model alone
         // would be wrong for one of them.
         g["pl"] = json::array{};
         s["bids"] = json::array{b};
         s["gpus"] = json::array{g, gpu("M"), gpu("O")};
         return snapshot({{"9", s}});
       }()},
      {"escapes in texts", snapshot({{"1", server(R"({"cpu":"\ud83d\ude00 \u0000 \"q\" \\ /","cc":"\u00c4"})")}})},
      {"servers without GPUs among others", snapshot({{"1", server(R"({"gpus":[]})")}, {"2", server()}, {"3", server(R"({"gpus":[]})")}})},
      {"an id sent twice: first place, last value",
       "{" + std::string(R"("1":)") + json_text::write(server(R"({"cpu":"old"})")) + R"(,"2":)" + json_text::write(server()) +
           R"(,"1":)" + json_text::write(server(R"({"cpu":"new"})")) + "}"},
      {"an id sent twice, the first broken", "{" + std::string(R"("1":7,"2":)") + json_text::write(server()) + R"(,"1":)" + json_text::write(server()) + "}"},
      {"numbers past 64 bits in a skipped server",
       snapshot({{"1", server()}}).substr(0, snapshot({{"1", server()}}).size() - 1) + R"(,"2":{"online":false,"x":18446744073709551616}})"},
      {"a number past a double in an unread key",
       snapshot({{"1", server()}}).substr(0, snapshot({{"1", server()}}).size() - 1) + R"(,"2":{"online":false,"x":1e400}})"},
      {"many servers repeating models",
       many(3000, [](int i) {
         // Each server has one to eight GPUs of one of five models, every fourth has no bids and
         // every seventh is offline. Neighbours therefore differ while the same GPU texts come up
         // again and again.
         json::object s = server();
         json::array gpus;
         for (int g = 0; g <= i % 8; ++g) gpus.push_back(gpu("RTX " + std::to_string(3000 + i % 5)));
         s["gpus"] = gpus;
         s["bids"] = i % 4 ? json::array{bid(i, i, i % 2 == 0, 0.01 * i)} : json::array{};
         s["cc"] = i % 2 ? "DE" : "US";
         s["online"] = i % 7 != 0;
         return s;
       })},
  };
  for (const auto& [name, text] : cases) {
    EXPECT_TRUE(sameOutcome(text)) << name;
    // Two readers failing alike would also count as the same outcome, so this makes sure that each
    // case really gives rows.
    EXPECT_TRUE(std::holds_alternative<std::vector<GridRow>>(quick(text))) << name << ": " << describe(quick(text));
  }
}

TEST(SnapshotFeedDifferential, TheSameErrorsAsTheGeneralReader) {
  const std::string good = json_text::write(server());
  // Broken syntax fails the document even inside a server that would be skipped, as do bad UTF-8
  // and nesting that is too deep. In the cases with a large number or a repeated id that part is
  // acceptable, and the error has to be the one of the broken server after it.
  std::vector<std::pair<std::string, std::string>> cases = {
      {"not JSON", R"({"1":)"},
      {"empty", ""},
      {"cut off halfway", snapshot({{"1", server()}, {"2", server()}}).substr(0, good.size())},
      {"trailing text", snapshot({{"1", server()}}) + "x"},
      {"invalid UTF-8", "{\"1\":{\"cpu\":\"\xff\"}}"},
      {"a lone surrogate in a skipped server", R"({"1":{"online":false,"x":"\ud800"}})"},
      {"a control character in a text", "{\"1\":{\"online\":false,\"x\":\"a\x01\"}}"},
      {"too deep", R"({"1":{"online":false,"x":)" + std::string(40, '[') + std::string(40, ']') + "}}"},
      {"a list", "[1]"},
      {"a text", "\"x\""},
      {"null", "null"},
      {"a server that is a number", R"({"1":5})"},
      {"a broken server past a number past 64 bits", "{" + std::string(R"("0":{"online":false,"x":18446744073709551616},"1":)") +
                                                            json_text::write(server(R"({"cuda":"abc"})")) + "}"},
      {"a broken server after an id sent twice", "{" + std::string(R"("1":)") + good + R"(,"1":)" + good + R"(,"2":)" +
                                                      json_text::write(server(R"({"cpu":null})")) + "}"},
  };
  // Each change goes into the second server, behind a sound one, so the quick reader has already
  // produced a row when it meets the fault.
  for (const char* change :
       {R"({"online":"<absent>"})", R"({"online":"true"})", R"({"on_demand_rented":null})", R"({"working_properly":0})",
        R"({"max_rental_length":"168"})", R"({"max_rental_length":9223372036854775808})", R"({"bids":null})", R"({"bids":[1]})",
        R"({"bids":[{}]})", R"({"cpu":false})", R"({"cores":1.5})", R"({"threads":"<absent>"})", R"({"ram":"64"})", R"({"gpus":{}})",
        R"({"gpus":[[]]})", R"({"gpus":[{}]})", R"({"cuda":"abc"})", R"({"cuda":"12.2x"})", R"({"cuda":""})", R"({"cuda":12})",
        R"({"cc":1})", R"({"host":10.5})", R"({"reliability":"<absent>"})", R"({"min_bid":[]})", R"({"energy_price":"0.3"})",
        R"({"cpu":1,"host":"x"})", R"({"gpus":[],"cc":null})"})
    cases.emplace_back(std::string("server ") + change, snapshot({{"1", server()}, {"2", server(change)}}));
  for (const auto& [key, value] : std::vector<std::pair<const char*, json::value>>{
           {"owner", "1"}, {"id", nullptr}, {"active", "true"}, {"to_cache", 0}, {"cached", json::array{}}, {"price", "1"},
           {"currency", 5}, {"pl", 1.5}, {"bid_too_low", nullptr}}) {
    json::object s = server();
    json::object b = bid(1, 2, true, 3);
    // One key of the third bid is spoiled, behind an active and an inactive bid that are sound.
    b[key] = value;
    s["bids"] = json::array{bid(5, 5, true, 1), bid(6, 6, false, 1), b};
    cases.emplace_back(std::string("bid ") + key, snapshot({{"7", s}}));
  }
  // The value 18446744073709551615 fits an unsigned 64-bit integer but not a signed one, so it is
  // no integer to the readers.
  for (const auto& [key, value] : std::vector<std::pair<const char*, json::value>>{
           {"pl", json::array{1, "2"}}, {"mem_lock", 5}, {"core_lock", json::array{1.5}}, {"mem_offset", nullptr},
           {"core_offset", json::array{18446744073709551615ULL}}, {"model", json::array{}}}) {
    json::object s = server();
    json::object g = gpu();
    g[key] = value;
    s["gpus"] = json::array{gpu(), g};
    cases.emplace_back(std::string("GPU ") + key, snapshot({{"7", s}}));
  }
  {
    std::vector<std::pair<std::string, json::value>> servers;
    for (int i = 0; i < 3000; ++i) servers.emplace_back(std::to_string(i + 1), server());
    // With the fault in server 2901 of 3000, both readers have passed thousands of sound servers
    // before it, and none of their rows may be returned.
    servers[2900].second = server(R"({"cuda":"late"})");
    cases.emplace_back("a bad server late in a long snapshot", snapshot(servers));
    // The first fault is taken back, so the snapshot below has a single fault: bid 491 of 500 in
    // the last server.
    servers[2900].second = server();
    json::object s = server();
    json::array bids;
    for (int i = 0; i < 500; ++i) bids.push_back(bid(i, i, true, 1));
    bids[490].as_object()["price"] = "late";
    s["bids"] = bids;
    servers[2999].second = s;
    cases.emplace_back("a bad bid late in a long list", snapshot(servers));
  }
  for (const auto& [name, text] : cases) {
    EXPECT_TRUE(sameOutcome(text)) << name;
    EXPECT_TRUE(std::holds_alternative<std::string>(quick(text))) << name << ": " << describe(quick(text)).substr(0, 300);
  }
}

// One random change somewhere in the document: a value replaced by one of another kind, or a
// key removed.
void mutate(json::value& document, std::mt19937_64& random) {
  // The values cover each kind of JSON value, the ends of the integer ranges, and texts that look
  // like numbers, so a replacement may also happen to be valid.
  static const std::vector<json::value> replacements = {
      nullptr, true, false, 0, -1, 7, 1.5, 0.0004, 1e-7, std::int64_t(9223372036854775807), std::uint64_t(18446744073709551615ULL),
      "", "abc", "12.2", "0", json::array{}, json::array{1, 2}, json::array{"x"}, json::object{}, json::object{{"online", true}}};
  json::value* at = &document;
  json::object* parent = nullptr;
  std::string key;
  for (int depth = 0;; ++depth) {
    // The first two levels, the snapshot and a server, are entered whenever they have content, so
    // a change normally lands on a key of a server and not on the whole document. Deeper objects
    // and lists are entered two times in three.
    if (at->is_object() && !at->get_object().empty() && (depth < 2 || random() % 3)) {
      json::object& o = at->get_object();
      auto it = o.begin() + static_cast<std::ptrdiff_t>(random() % o.size());
      parent = &o;
      // The key is copied, because the original goes away with its entry when it is erased.
      key = std::string(it->key());
      at = &it->value();
      continue;
    }
    if (at->is_array() && !at->get_array().empty() && random() % 3) {
      json::array& a = at->get_array();
      at = &a[random() % a.size()];
      // An element of a list has no key to erase, so it can only be replaced.
      parent = nullptr;
      continue;
    }
    break;
  }
  // One time in four the key is removed. After that the value pointed to no longer exists, which
  // is why replacing is the other branch and not a second step.
  if (parent && random() % 4 == 0) parent->erase(key);
  else *at = replacements[random() % replacements.size()];
}

TEST(SnapshotFeedDifferential, TheSameOutcomeForChangedDemoSnapshots) {
  const std::string text = fromDemoMarketplace(40);
  ASSERT_FALSE(text.empty()) << "the demo marketplace gave no snapshot";
  const json::value original = json::parse(text);
  // A fixed seed gives the same changes in each run, so the round number in a failure is enough to
  // find the document again.
  std::mt19937_64 random(20260417);
  int failed = 0;
  for (int round = 0; round < 800; ++round) {
    json::value document = original;
    // One to three changes are made, the number being drawn once when the loop starts. A later
    // change may hit what an earlier one put in.
    for (std::uint64_t change = 0, changes = 1 + random() % 3; change < changes; ++change) mutate(document, random);
    // Both readers get the same written text, so how the changed document orders its keys does not
    // matter.
    const std::string changed = json_text::write(document);
    ASSERT_TRUE(sameOutcome(changed)) << "round " << round;
    failed += std::holds_alternative<std::string>(general(changed));
  }
  // Both kinds of outcome are exercised.
  EXPECT_GT(failed, 50);
  // If nearly all rounds failed, the comparison of rows would hardly be exercised; if nearly none
  // did, the same would be true of the errors.
  EXPECT_LT(failed, 750);
}

TEST(SnapshotFeedDifferential, TheDemoMarketplacesSnapshot) {
  const std::string text = fromDemoMarketplace(1000);
  ASSERT_FALSE(text.empty()) << "the demo marketplace gave no snapshot";
  const Outcome got = quick(text);
  EXPECT_TRUE(sameOutcome(text));
  const std::vector<GridRow>& rows = rowsOf(got);
  EXPECT_GT(rows.size(), 100u) << "most servers are open for bidding";
  EXPECT_LT(rows.size(), 1000u) << "some are not";
  // A kept parser reads the next snapshot just as well.
  SnapshotFeed feed;
  const GridTable first = feed.read(bytes(text));
  // The first table is still read after this second read, so it must not depend on buffers that
  // the parser uses again.
  const GridTable second = feed.read(bytes(text));
  ASSERT_EQ(first.rowCount(), second.rowCount());
  for (std::size_t r = 0; r < first.rowCount(); r += 97) EXPECT_EQ(first.row(r), second.row(r)) << r;
}

// Long snapshots are cut between servers and read on two threads. The cuts are guessed from the
// bytes, so every way a guess can go wrong must come out as reading the snapshot whole would.
TEST(SnapshotFeedDifferential, LongSnapshotsReadInPieces) {
  const std::string text = fromDemoMarketplace(5000);
  // A shorter snapshot would not be cut at all, and the cases below would prove nothing.
  ASSERT_GT(text.size(), reply_pieces::kPiecesFrom);
  auto replaced = [&](const std::string& from, const std::string& to, std::size_t times = std::string::npos) {
    std::string out = text;
    std::size_t done = 0;
    // The search goes on behind the inserted text, which in some cases contains the text searched
    // for and would otherwise be replaced without end.
    for (std::size_t at = out.find(from); at != std::string::npos && done < times; at = out.find(from, at + to.size()), ++done)
      out.replace(at, from.size(), to);
    return out;
  };
  // A server's text near the start and one near the end, to put a second copy of or to break.
  // (The demo marketplace's server ids are numbers from 20001 on.) The early one is open for
  // bidding, so that a second copy of it that is not makes a difference.
  std::size_t early = text.find(R"(},"2)", text.size() / 10) + 2;
  auto openForBidding = [&](std::size_t at) {
    const std::string_view server = std::string_view(text).substr(text.find(':', at) + 1, 100);
    // The four filter keys up to the colon of max_rental_length take 84 bytes, so the byte at 84
    // is the first of its value, and a 0 there means that the server is not open.
    return server.substr(0, 84) == R"({"online":true,"on_demand_rented":false,"working_properly":true,"max_rental_length":)" &&
           server[84] != '0';
  };
  while (!openForBidding(early)) early = text.find(R"(},"2)", early) + 2;
  const std::size_t late = text.find(R"(},"2)", text.size() * 9 / 10) + 2;
  // The keys are cut out with their quotes, ready to be put in front of a new value.
  const std::string earlyKey = text.substr(early, text.find(':', early) - early);
  const std::string lateKey = text.substr(late, text.find(':', late) - late);
  auto withBefore = [&](std::size_t at, const std::string& insert) { return text.substr(0, at) + insert + text.substr(at); };
  // Passes the filters but has no bids, so it has to fail the snapshot if it is read as a server.
  const std::string broken = R"({"online":true,"on_demand_rented":false,"working_properly":true,"max_rental_length":5})";
  struct Case {
    const char* name;
    std::string snapshot;
    bool cut;  // whether the bytes suggest cuts at all
  };
  // Extra objects inside the servers put the bytes that look like a boundary in the middle of a
  // server. An id repeated late as offline must remove the early row, although the two copies may
  // fall into different pieces. In the case with two broken servers the early one must be named,
  // whichever thread finishes first; the late text is inserted first because that leaves the early
  // position valid.
  const std::vector<Case> cases = {
      {"as the marketplace sends it", text, true},
      {"an id sent early and again late", withBefore(late, earlyKey + R"(:{"online":false},)"), true},
      {"kept servers that break the rules early and late",
       withBefore(late, R"("late-broken":)" + broken + ",").insert(early, R"("early-broken":)" + broken + ","), true},
      {"objects inside every server before a key", replaced(R"("cpu":)", R"("extra":{"a":1},"cpu":)"), true},
      {"ids ending in },", replaced(R"(,"2)", R"(,"x},2)"), true},
      {"a number past 64 bits late", withBefore(late, R"("big":{"online":true,"on_demand_rented":false,"working_properly":true,"max_rental_length":18446744073709551616},)"), true},
      {"broken after the last server", text.substr(0, text.size() - 1), true},
      {"white space between servers", replaced(R"(},")", R"(}, ")"), false},
      {"white space before the snapshot", " \n" + text, true},
      {"not an object", "[" + text + "]", false},
  };
  // With equal keys the late copy would stand next to its original and not far from it.
  ASSERT_NE(earlyKey, lateKey);
  for (const Case& c : cases) {
    const std::string_view view(c.snapshot);
    const std::size_t open = view.find('{');
    // Without this check a case meant to test wrong cuts could pass merely because the snapshot
    // was read whole. Cuts need both the boundary bytes and a brace that opens the outermost
    // object, hence the search from just behind the first brace.
    EXPECT_EQ(!reply_pieces::find(view, open + 1, R"(},")").empty() && reply_pieces::atTopOfObject(view, open + 1), c.cut) << c.name;
    EXPECT_TRUE(sameOutcome(c.snapshot)) << c.name;
  }
}

}  // namespace

// A server id comes from the snapshot and its failure goes to the log: it may neither start a
// new log line nor flood it.
TEST(SnapshotKeys, AFailureNamesTheServerSafely) {
  // Ids longer than 40 characters are cut there and end in an ellipsis, so 500 digits add just 41
  // characters to the message.
  const std::string longId(500, '7');
  struct Case {
    std::string id;
    // The complete message, in which a line break in the id becomes the four characters \x0a and a
    // quote becomes \x22.
    std::string named;
  };
  const Case cases[] = {
      {"a\nfake log line", "server \"a\\x0afake log line\": \"bids\" is missing"},
      {"q\"uote", "server \"q\\x22uote\": \"bids\" is missing"},
      {longId, "server \"" + std::string(40, '7') + "…\": \"bids\" is missing"},
  };
  for (const Case& c : cases) {
    // The server passes the filters and then lacks its bids, which gives a failure that has to
    // name the id.
    json::object server{{"online", true}, {"on_demand_rented", false}, {"working_properly", true}, {"max_rental_length", 3}};
    const std::string text = json_text::write(json::object{{c.id, server}});
    // Reader 0 is the quick one and reader 1 the general one; both must word the failure alike.
    for (int reader = 0; reader < 2; ++reader) {
      try {
        SnapshotFeed feed;
        if (reader == 0) feed.read(QByteArray::fromStdString(text));
        else SnapshotFeed::servers(QByteArray::fromStdString(text));
        ADD_FAILURE() << "no failure for " << c.named;
      } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), c.named) << reader;
      }
    }
  }
}
