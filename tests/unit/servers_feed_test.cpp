// Reading servers replies byte for byte: odd but valid JSON reads as any JSON reader would,
// broken JSON fails the reply, and failures land where fetching the servers expects them.

#include "domain/entities/app_exception.h"
#include "infrastructure/feeds/servers_feed.h"
#include "infrastructure/services/error_text.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

// The names are keyed in lower case, and the GPU also carries a vendor word, while the replies
// below write "2x RTX 4090" and "AMD EPYC 7302 16-Core Processor". A coin found in a row therefore
// shows that names are matched across such spellings. The figures 1.5 and 0.25 are exact as
// doubles, so revenues can be compared with equality.
HashrateData hashrates() {
  HashrateData h;
  h.gpuHashrates.insert("nvidia rtx 4090", {"KAS", 1.5});
  h.cpuHashrates.insert("amd epyc 7302 16-core processor", {"XMR", 0.25});
  return h;
}

// Both lists are spliced in as raw text, not built by a JSON writer, so that missing commas,
// repeated keys and odd number spellings reach the parser exactly as the test wrote them. Without
// a second argument my_servers is an empty list, which satisfies requireLists.
QByteArray replyOf(const std::string& servers, const std::string& mine = "[]") {
  return QByteArray::fromStdString(R"({"status":"ok","all_servers":)" + servers + R"(,"my_servers":)" + mine + "}");
}

// The rows of a reply, or the text of the failure and the step that raised it.
struct Outcome {
  std::vector<GridRow> rows;
  std::string failure;
  std::string step;
};

// Takes a reply down the whole path: read, requireLists, rows. The step is noted before the call
// it names, so after a throw it still holds the call that raised the failure, and an empty step
// means that the path was completed.
Outcome readAll(const QByteArray& bytes) {
  ServersFeed feed;
  Outcome out;
  std::shared_ptr<ServersReply> reply;
  try {
    out.step = "read";
    reply = feed.read(bytes);
    out.step = "lists";
    ServersFeed::requireLists(*reply);
    out.step = "rows";
    // The reply is moved into rows and must not be looked at afterwards, which is why requireLists
    // has to run first. The 0.5 is the factor that turns ORMIX prices into the usd columns.
    const GridTable table = ServersFeed::rows(std::move(*reply), 0.5, hashrates());
    // The rows are copied out because the table ends with the try block.
    for (std::size_t r = 0; r < table.rowCount(); ++r) out.rows.push_back(table.row(r));
    // Cleared last, so a failure while copying the rows out would still be reported under "rows".
    out.step.clear();
  } catch (...) {
    // errorText puts "Exception: " in front of the message, so the expected texts below start with
    // it.
    out.failure = errorText(std::current_exception()).toStdString();
  }
  return out;
}

const char* kServer = R"({"id":7,"gpu_array":["RTX 4090"],"specs":{"gpu":"RTX 4090"},"price":{"on_demand":{"ORMIX-Blockchain":2}}})";

}  // namespace

TEST(ServersFeed, BrokenRepliesFailWhereFetchingTheServersFails) {
  struct Case {
    const char* name;
    QByteArray bytes;
    std::string step;     // where it fails
    std::string failure;  // the start of the failure's text
  };
  // A reply with this one server is sound, so the cases built on it fail for the one thing
  // changed. Cut to 60 bytes it ends inside the text "RTX 4090", just before its closing quote: 29
  // bytes of reply and one bracket come before the record, and 30 bytes of the record are left.
  const std::string one = std::string("[") + kServer + "]";
  // Broken syntax, a reply that is no object and a status other than ok fail in read, a missing
  // list fails in requireLists, and a record of the wrong shape fails in rows. "[1," is both
  // broken and no object, and the syntax error is the one reported. A status sent last is
  // accepted, so its absence can be declared only once the whole object has been seen.
  const std::vector<Case> cases = {
      {"truncated", replyOf(one).left(60), "read", "Exception: the reply is not valid JSON"},
      {"trailing value", replyOf(one) + "{}", "read", "Exception: the reply is not valid JSON"},
      {"trailing brace", replyOf(one) + "}", "read", "Exception: the reply is not valid JSON"},
      {"trailing white space is fine", replyOf(one) + " \n", "", ""},
      {"missing comma inside a list", replyOf(R"([{"id":1,"gpu_array":["a" "b"]}])"), "read", "Exception: the reply is not valid JSON"},
      {"not an object", "[1,2]", "read", "Exception: the reply is not an object"},
      {"not JSON and not an object", "[1,", "read", "Exception: the reply is not valid JSON"},
      {"status error", R"({"status":"error","all_servers":[],"my_servers":[]})", "read", "Exception: Rent request failed."},
      {"status missing", R"({"all_servers":[],"my_servers":[]})", "read", "Exception: Rent request failed."},
      {"status last", R"({"all_servers":[],"my_servers":[],"status":"ok"})", "", ""},
      {"no all_servers", R"({"status":"ok","my_servers":[]})", "lists", "Exception: all_servers is missing"},
      {"all_servers not a list", R"({"status":"ok","all_servers":{},"my_servers":[]})", "lists", "Exception: all_servers is missing"},
      {"no my_servers", R"({"status":"ok","all_servers":[]})", "lists", "Exception: my_servers is missing"},
      {"no gpu_array", replyOf(R"([{"id":1}])"), "rows", "Exception: a server has no gpu_array list"},
      {"a record that is not an object", replyOf("[5]"), "rows", "Exception: a server has no gpu_array list"},
      {"price not a number", replyOf(R"([{"id":1,"gpu_array":[],"price":{"spot":{"ORMIX-Blockchain":"x"}}}])"), "rows",
       "Exception: a price is not a number"},
      {"pl not a list", replyOf(R"([{"id":1,"gpu_array":[],"specs":{"pl":3}}])"), "rows", "Exception: a list field is not a list"},
      {"allowed_coins not a list", replyOf(R"([{"id":1,"gpu_array":[],"allowed_coins":"bitcoin"}])"), "rows",
       "Exception: allowed_coins is not a list"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome out = readAll(c.bytes);
    // This line pins the two cases that succeed: their expected failure is empty, and the prefix
    // check below accepts any text for an empty prefix.
    EXPECT_EQ(out.step, c.step) << out.failure;
    // rfind with position 0 can match at the start alone, so this asks whether the failure begins
    // with the expected text.
    EXPECT_EQ(out.failure.rfind(c.failure, 0), 0u) << out.failure;
  }
}

TEST(ServersFeed, ValuesReadAsAnyJsonReaderWouldReadThem) {
  const Outcome out = readAll(replyOf(
      R"([
    {"id":"18","owner":18446744073709551615,"mrl":-3,"gpu_array":["RTX\u00a04090","R\"X"],"rented":"maybe",
     "specs":{"gpu":"2x RTX 4090","cpu":"AMD EPYC 7302 16-Core Processor","mb":"\u00e9t\u00e9","ram":1e2,"pl":[1,2.5,"x",null],
              "stock_pl":[1.0,2.5,"x",null],"stock_oc":{"core":0,"mem":[1,2]},"xfs":[],"specs":"ignored"},
     "price":{"on_demand":{"ORMIX-Blockchain":4},"on_demand":{"bitcoin":1}},
     "cuda_version":"12.2","oc":null,"unknown":{"deep":[{"x":[1,2,{"y":3}]}]},
     "\u0069d":19},
    {"id":20,"gpu_array":[],"rented":1.5,"specs":{"pl":[1,2],"stock_pl":[1, 2]},"specs":{"mb":"second specs"}}
  ])",
      R"(["19",20.0,null])"));
  // A fatal check, since the rows are indexed below and a failed reply has none.
  ASSERT_TRUE(out.failure.empty()) << out.failure;
  ASSERT_EQ(out.rows.size(), 2u);
  const GridRow& a = out.rows[0];
  EXPECT_EQ(a.value("rig_id"), GridValue(std::int64_t{19})) << "a key written with escapes is the same key; the later wins";
  EXPECT_FALSE(a.value("my_server").toBool()) << "a text is never a number: \"19\" is not 19";
  EXPECT_EQ(a.value("owner_id"), GridValue(18446744073709551615.0)) << "a whole number past int64 reads as a double";
  EXPECT_EQ(a.value("mrl"), GridValue(std::int64_t{-3}));
  // The escaped no-break space stays a no-break space in the cell, and the escaped quote is
  // decoded.
  EXPECT_EQ(a.value("gpu_array").text(), QString::fromUtf8("RTX\u00a04090, R\"X"));
  EXPECT_EQ(a.value("mb").text(), QString::fromUtf8("\u00e9t\u00e9"));
  // An exponent makes the number a real even when its value is whole, so 1e2 is written 100.0 and
  // not 100.
  EXPECT_EQ(a.value("ram").textForm(), "100.0");
  // The rented cell keeps whatever kind was sent: a text here, the number 1.5 in the second row.
  EXPECT_EQ(a.value("rented").text(), "maybe");
  // Elements are joined with a comma and a space, texts lose their quotes and null is spelled out.
  EXPECT_EQ(a.value("pl").text(), "1, 2.5, x, null");
  // The 1.0 keeps its spelling as a real here, although the comparison for mainline takes it as
  // equal to the 1 in pl.
  EXPECT_EQ(a.value("stock_pl").text(), "1.0, 2.5, x, null");
  EXPECT_EQ(a.value("mainline").text(), "true") << "1 and 1.0 are the same number";
  // An object goes into its cell as compact JSON, unlike the lists of power limits, which are
  // joined.
  EXPECT_EQ(a.value("stock_oc").text(), R"({"core":0,"mem":[1,2]})");
  EXPECT_EQ(a.value("xfs").text(), "[]");
  EXPECT_EQ(a.value("cuda_version").text(), "12.2");
  // A null sent by the server keeps its field in the row, so presence and null are checked
  // separately.
  EXPECT_TRUE(a.contains("oc"));
  EXPECT_TRUE(a.value("oc").isNull());
  EXPECT_TRUE(a.value("on_demand_ormix").isNull()) << "the later on_demand has no ORMIX price";
  EXPECT_EQ(a.value("gpu_coin").text(), "KAS");
  // Both gpu_array, with two entries, and the specs text "2x RTX 4090" say two GPUs, so 2 times
  // 1.5 gives 3.0.
  EXPECT_EQ(a.value("gpu_coin_revenue").toDouble(), 3.0) << "1.5 for each of 2 GPUs";
  EXPECT_EQ(a.value("cpu_coin").text(), "XMR");
  EXPECT_EQ(a.value("mining").text(), "true");

  const GridRow& b = out.rows[1];
  EXPECT_TRUE(b.value("my_server").toBool()) << "20.0 is the number 20";
  EXPECT_EQ(b.value("rented").text(), "1.5");
  EXPECT_EQ(b.value("mb").text(), "second specs");
  EXPECT_TRUE(b.value("pl").isNull()) << "the second specs replace the first";
  // The second specs hold neither pl nor stock_pl, and two absent lists count as the same.
  EXPECT_EQ(b.value("mainline").text(), "true");
  // NaN is unequal even to itself, so an equality check could not pass here.
  EXPECT_TRUE(std::isnan(b.value("on_demand_ormix_usd_gpu").toDouble())) << "0 / 0 GPUs";
}

// Ids and power limits compare as JSON values: numbers by value whatever their spelling or
// kind, exactly (past 2^53 and past 64 bits too); a text never equals a number; lists and
// objects by their contents.
TEST(ServersFeed, MyServersNameIdsAsJsonValues) {
  // Both texts are pasted into the reply as JSON: id is one value, mine is the complete my_servers
  // list.
  struct IdCase {
    const char* id;
    const char* mine;
    bool mineToo;
  };
  // 9007199254740993 is 2^53 + 1, which a double rounds to 9007199254740992, so a comparison
  // through doubles would match a different server. In the same way 18446744073709551615 is one
  // below 1.8446744073709552e19, which is exactly 2^64. A server whose id is null belongs to
  // nobody, even when the list holds a null.
  const std::vector<IdCase> ids = {
      {"20", "[20.0]", true},
      {"20.0", "[20]", true},
      {"100", "[1e2]", true},
      {"0", "[-0.0]", true},
      {"-0.0", "[0]", true},
      {"19", R"(["19"])", false},
      {R"("19")", "[19]", false},
      {R"("19")", R"(["\u0031\u0039"])", true},
      {"true", "[1]", false},
      {"true", "[true]", true},
      {"9007199254740993", "[9007199254740992.0]", false},
      {"9007199254740993", "[9007199254740993]", true},
      {"9007199254740992", "[9007199254740992.0]", true},
      {"18446744073709551615", "[18446744073709551614]", false},
      {"18446744073709551615", "[18446744073709551615]", true},
      {"18446744073709551615", "[1.8446744073709552e19]", false},
      {"18446744073709551616", "[1.8446744073709552e19]", true},
      {"[1,2]", "[[1.0,2]]", true},
      {R"({"a":1,"b":2})", R"([{"b":2,"a":1.0}])", true},
      {"[1]", R"(["[1]"])", false},
      {R"("[1]")", "[[1]]", false},
      {"null", "[null]", false},
  };
  for (const IdCase& c : ids) {
    SCOPED_TRACE(std::string(c.id) + " in " + c.mine);
    const Outcome out = readAll(replyOf(std::string(R"([{"id":)") + c.id + R"(,"gpu_array":[]}])", c.mine));
    // Reports the case and moves on, so that one failed reply neither hides the remaining cases
    // nor lets rows[0] be read from an empty vector.
    if (out.rows.size() != 1) {
      ADD_FAILURE() << out.failure;
      continue;
    }
    EXPECT_EQ(out.rows[0].value("my_server").toBool(), c.mineToo);
  }
}

TEST(ServersFeed, PowerLimitsCompareAsJsonValues) {
  // pl and stockPl are raw JSON lists for the specs of a single server; mainline is the text
  // expected in its cell.
  struct ListCase {
    const char* pl;
    const char* stockPl;
    const char* mainline;
  };
  // The pair ["250"] and [250] would look alike once joined for display, yet they differ, so the
  // comparison has to use the values and not the cell texts. A null inside a list equals another
  // null, unlike a null id. Length counts too: [1] is not [1,1].
  const std::vector<ListCase> lists = {
      {"[1]", "[1.0]", "true"},
      {"[250,250]", "[250.0,2.5e2]", "true"},
      {"[-0.0]", "[0]", "true"},
      {"[[1,2]]", "[[1.0,2]]", "true"},
      {R"([{"a":1,"b":[2]}])", R"([{"b":[2.0],"a":1}])", "true"},
      {"[null]", "[null]", "true"},
      {R"(["250"])", "[250]", "false"},
      {"[9007199254740993]", "[9007199254740992.0]", "false"},
      {"[true]", "[1]", "false"},
      {"[1]", "[1,1]", "false"},
  };
  for (const ListCase& c : lists) {
    SCOPED_TRACE(std::string(c.pl) + " against " + c.stockPl);
    const Outcome out = readAll(replyOf(std::string(R"([{"id":1,"gpu_array":[],"specs":{"pl":)") + c.pl + R"(,"stock_pl":)" + c.stockPl + "}}]"));
    if (out.rows.size() != 1) {
      ADD_FAILURE() << out.failure;
      continue;
    }
    EXPECT_EQ(out.rows[0].value("mainline").text().toStdString(), c.mainline);
  }
}

// Each near miss carries a value of its own, so a wrong match shows up in a cell. For example
// "ORMIX-Blockchaim" has the same 16 characters as the real key up to the last one, and taking it
// would give 96 instead of 3.
TEST(ServersFeed, KeysMatchWholeAndTextsEndAtTheirQuote) {
  // Keys that share a start or a length with the ones read, and texts of lengths around a
  // machine word, empty, or ending in escapes.
  const Outcome out = readAll(replyOf(R"([
    {"i":8,"ids":9,"id":1,"idd":10,"gpu_array_more":["x","y"],"gpu_array":["a"],"gpu_arraz":["z"],"allowed_coins_and_so_on":["bitcoin"],
     "price":{"spot":{"ORMIX-Blockchai":98,"ORMIX-Blockchain2":99,"ORMIX-Blockchain":3,"ORMIX-Blockchaim":96},"spot_":{"ORMIX-Blockchain":97}},
     "specs":{"cpus":"12345678","cpu":"a\\","gpuramx":5,"gpuram":"1234567890123456","mb":"","disk":"x\"y\u0041",
              "net":{"c":"no","cc":"DE","ccc":"no"}}}
  ])"));
  ASSERT_TRUE(out.failure.empty()) << out.failure;
  ASSERT_EQ(out.rows.size(), 1u);
  // The cpu text ends in an escaped backslash right before its closing quote. A reader that looked
  // one byte back to see whether the quote is escaped would run on into the next key.
  const GridRow& row = out.rows[0];
  struct Case {
    const char* field;
    GridValue expected;
  };
  const std::vector<Case> cases = {
      {"rig_id", GridValue(std::int64_t{1})},
      {"gpu_array", GridValue(QStringLiteral("a"))},
      {"spot_ormix", GridValue(std::int64_t{3})},
      {"cpus", GridValue(QStringLiteral("12345678"))},
      {"cpu", GridValue(QStringLiteral("a\\"))},
      {"gpuram", GridValue(QStringLiteral("1234567890123456"))},
      {"mb", GridValue(QString(""))},
      {"disk", GridValue(QStringLiteral("x\"yA"))},
      {"net_cc", GridValue(QStringLiteral("DE"))},
  };
  for (const Case& c : cases) EXPECT_EQ(row.value(c.field), c.expected) << c.field;
  EXPECT_TRUE(row.value("allowed_btc").isNull()) << "no allowed_coins list";
}

TEST(ServersFeed, NumbersWithTheSameBitsStayApartByKind) {
  // 0, 0.0 and false share their bits, as do 1 and true; each row keeps its own kind.
  struct Case {
    // The value as it stands in the reply, put into specs as xfs.
    const char* sent;
    const char* textForm;
  };
  // The second 0 comes after 0.0 and false, so a cell text remembered by bits alone would come
  // back in the form of another kind.
  const std::vector<Case> cases = {{"0", "0"}, {"0.0", "0.0"}, {"false", "false"}, {"-0.0", "-0.0"},
                                   {"1", "1"},  {"true", "true"}, {"0", "0"},         {"1.0", "1.0"}};
  std::string servers = "[";
  // The id is the position in the cases, and row i must therefore answer for case i.
  for (std::size_t i = 0; i < cases.size(); ++i)
    servers += std::string(i ? "," : "") + R"({"id":)" + std::to_string(i) + R"(,"gpu_array":[],"specs":{"xfs":)" + cases[i].sent + "}}";
  const Outcome out = readAll(replyOf(servers + "]"));
  ASSERT_TRUE(out.failure.empty()) << out.failure;
  ASSERT_EQ(out.rows.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(out.rows[i].value("xfs").textForm(), cases[i].textForm) << cases[i].sent;
}

TEST(ServersFeed, ListsReadTheSameWhicheverWayTheyAreWritten) {
  // Equal lists written differently, and a list seen again later.
  const Outcome out = readAll(replyOf(R"([
    {"id":1,"gpu_array":["a"],"specs":{"pl":[250, 250],"stock_pl":[250,250]},"allowed_coins":["ORMIX-Blockchain"]},
    {"id":2,"gpu_array":["a"],"specs":{"pl":[250,250],"stock_pl":[250,250]},"allowed_coins":[]},
    {"id":3,"gpu_array":["a"],"specs":{"pl":[250, 250],"stock_pl":[300,250]},"allowed_coins":["bitcoin","bitcoin"]}
  ])"));
  ASSERT_TRUE(out.failure.empty()) << out.failure;
  ASSERT_EQ(out.rows.size(), 3u);
  // The first server's lists differ in white space and are still equal. The third repeats its pl
  // text but has another stock_pl, so a verdict remembered for the pl text alone would be wrong
  // there.
  const char* mainline[] = {"true", "true", "false"};
  // An empty list allows neither coin, and a coin named twice is simply allowed.
  const bool btc[] = {false, false, true}, ormix[] = {true, false, false};
  for (std::size_t r = 0; r < 3; ++r) {
    SCOPED_TRACE(r);
    EXPECT_EQ(out.rows[r].value("pl").text(), "250, 250");
    EXPECT_EQ(out.rows[r].value("mainline").text(), mainline[r]);
    EXPECT_EQ(out.rows[r].value("allowed_btc").toBool(), btc[r]);
    EXPECT_EQ(out.rows[r].value("allowed_ormix").toBool(), ormix[r]);
  }
}

// A field no row uses, making records as long as real ones (a long reply is read on two
// threads, one that reads the records and one that writes their rows).
const std::string kRealLength = R"("notes":")" + std::string(600, 'n') + R"(",)";

TEST(ServersFeed, ALargeReplyKeepsEveryRowInOrder) {
  // Short records: far more rows than the reply's length suggests, so the table grows as it
  // goes. Records of the usual length: many hand-overs between the reading and writing thread.
  for (const std::string& padding : {std::string(), kRealLength}) {
    SCOPED_TRACE(padding.size());
    std::string servers = "[";
    for (int i = 0; i < 5000; ++i) {
      if (i) servers += ',';
      // Record i has id i, model "g" followed by i % 13 and the price i + 0.5, so the row number
      // alone tells what its cells must hold.
      servers += "{" + padding + R"("id":)" + std::to_string(i) + R"(,"gpu_array":["g)" + std::to_string(i % 13) +
                 R"("],"price":{"spot":{"ORMIX-Blockchain":)" + std::to_string(i) + ".5}}}";
    }
    servers += "]";
    // Read twice with one feed: the kept parser serves the second reply.
    ServersFeed feed;
    for (int round = 0; round < 2; ++round) {
      // A new reply is read in each round because rows consumes the one it is given.
      auto reply = feed.read(replyOf(servers, "[4999]"));
      const GridTable table = ServersFeed::rows(std::move(*reply), 2.0, hashrates());
      // Fatal, since the loop below reads rows by number.
      ASSERT_EQ(table.rowCount(), 5000u);
      for (std::size_t r = 0; r < 5000; r += 499) {
        const GridRow row = table.row(r);
        EXPECT_EQ(row.value("rig_id").toInt(), static_cast<std::int64_t>(r));
        EXPECT_EQ(row.value("gpu_array").text(), QString("g%1").arg(r % 13));
        // All of these are halves times 2.0 and exact in a double: row 499 has the price 499.5 and
        // gives 999.0.
        EXPECT_EQ(row.value("spot_ormix_usd").toDouble(), (r + 0.5) * 2.0);
        EXPECT_EQ(row.value("my_server").toBool(), r == 4999);
      }
    }
  }
}

TEST(ServersFeed, BrokenJsonDeepInALargeReplyFailsTheReply) {
  // Long enough for records to be read on one thread and written on another; the broken list
  // is found by the writing side, which has to stop the reading side.
  for (const int broken : {10, 4990}) {
    SCOPED_TRACE(broken);
    std::string servers = "[";
    for (int i = 0; i < 5000; ++i) {
      if (i) servers += ',';
      // The comma between the two texts is missing. The brackets still balance, so finding the end
      // of the record does not reveal the fault; the list itself has to be read.
      const std::string gpus = i == broken ? R"(["a" "b"])" : R"(["g)" + std::to_string(i) + R"("])";
      servers += "{" + kRealLength + R"("id":)" + std::to_string(i) + R"(,"gpu_array":)" + gpus + "}";
    }
    servers += "]";
    const Outcome out = readAll(replyOf(servers));
    // The failure has to come out of read on the calling thread, whichever thread met it, and not
    // later out of rows.
    EXPECT_EQ(out.step, "read");
    EXPECT_EQ(out.failure, "Exception: the reply is not valid JSON");
  }
}
