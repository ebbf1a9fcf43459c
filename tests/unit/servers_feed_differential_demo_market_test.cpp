// The servers feed's fast reader against a plain mapping of the same replies: the demo
// marketplace's replies, hand-made edge cases and thousands of mutated records must give the
// same rows, cells, error rows and failures either way.

#include "market_state.h"
#include "infrastructure/feeds/servers_feed.h"
#include "infrastructure/feeds/servers_reply_split.h"
#include "support/servers_reference.h"
#include "support/servers_reply_mutator.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

namespace {

namespace json = boost::json;
using namespace servers_reference;

constexpr double kOrmixUsd = 0.0412;

std::string demoReply(std::size_t servers, std::uint64_t seed) {
  sim::DemoSettings settings;
  settings.servers = servers;
  settings.seed = seed;
  sim::MarketState state(settings);
  const auto reply = state.servers(settings.plain.userId);
  std::string text = R"({"status":"ok","all_servers":)";
  for (const auto& piece : reply.allServers) text += *piece;
  return text + R"(,"my_servers":)" + reply.myServers + "}";
}

std::string shortened(std::string_view text) {
  return text.size() <= 600 ? std::string(text) : std::string(text.substr(0, 600)) + "… (" + std::to_string(text.size()) + " bytes)";
}

// Both readings of one reply; the difference, if any, with the reply for making it again.
::testing::AssertionResult sameOutcome(ServersFeed& feed, std::string_view reply) {
  const FeedOutcome plain = plainRows(reply, kOrmixUsd, sampleHashrates());
  if (plain.unjudged) return ::testing::AssertionFailure() << "the plain mapping cannot read: " << shortened(reply);
  const FeedOutcome fast = fastRows(feed, reply, kOrmixUsd, sampleHashrates());
  const std::string difference = firstDifference(fast, plain);
  if (difference.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << difference << "\n  reply: " << shortened(reply);
}

std::vector<json::value> recordsOf(const std::string& reply) {
  const json::value parsed = json::parse(reply);
  const json::array& servers = parsed.at("all_servers").as_array();
  return std::vector<json::value>(servers.begin(), servers.end());
}

}  // namespace

TEST(ServersFeedDifferential, DemoMarketplaceReplies) {
  ServersFeed feed;
  // Small and large (a long list is read on two threads), several seeds.
  for (const auto& [servers, seed] : std::vector<std::pair<std::size_t, std::uint64_t>>{{1, 1}, {40, 2}, {900, 3}, {6000, 4}}) {
    SCOPED_TRACE(servers);
    EXPECT_TRUE(sameOutcome(feed, demoReply(servers, seed)));
  }
}

TEST(ServersFeedDifferential, HandMadeEdgeCases) {
  const std::string server = R"({"id":7,"gpu_array":["RTX 4090"],"specs":{"gpu":"RTX 4090","cpu":"AMD EPYC 7302 16-Core Processor"},"price":{"on_demand":{"ORMIX-Blockchain":2}}})";
  auto reply = [](const std::string& servers, const std::string& mine = "[]") {
    return R"({"status":"ok","all_servers":)" + servers + R"(,"my_servers":)" + mine + "}";
  };
  auto withField = [](const std::string& field) {
    return R"([{"id":7,"gpu_array":["RTX 4090"],)" + field + "}]";
  };
  auto nested = [](int depth) { return std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']'); };
  const std::vector<std::pair<const char*, std::string>> cases = {
      // Broken JSON wherever it is: in fields no row reads, in lists, in records of the wrong shape.
      {"unread field, missing comma", reply(withField(R"("notes":[1 2])"))},
      {"unread field, leading zero", reply(withField(R"("notes":01)"))},
      {"unread field, bad escape", reply(withField(R"("notes":"\q")"))},
      {"unread field, bad literal", reply(withField(R"("notes":tru)"))},
      {"unread field, literal run on", reply(withField(R"("notes":nullx)"))},
      {"unread field, trailing comma", reply(withField(R"("notes":{"a":1,})"))},
      {"unread field, missing colon", reply(withField(R"("notes":{"a" 1})"))},
      {"unread field, lone surrogate", reply(withField(R"("notes":"\ud800")"))},
      {"unread reply field", R"({"status":"ok","extra":[1,,2],"all_servers":[],"my_servers":[]})"},
      {"unread price coin", reply(withField(R"("price":{"on_demand":{"bitcoin":1.},"spot":{}})"))},
      {"status not a text", R"({"status":["ok" "ok"],"all_servers":[],"my_servers":[]})"},
      {"all_servers not a list", R"({"status":"ok","all_servers":{"a" 1},"my_servers":[]})"},
      {"my_servers not a list", R"({"status":"ok","all_servers":[],"my_servers":{"a":01}})"},
      {"record not an object", reply(R"([[1 2]])")},
      {"record of the wrong shape", reply(R"([{"id":1,"oc":[1 2]}])")},
      {"bad list after a bad record", reply("[{\"id\":1}," + server + R"(,{"id":2,"gpu_array":[],"specs":{"stock_oc":{"a" 1}}}])")},
      {"pl not a list", reply(withField(R"("specs":{"pl":{"a":-}})"))},
      // Broken lists and objects that a later copy of their key replaces, and broken JSON
      // after which a reader that lost its place would go on in the next record.
      {"broken list sent again", reply(R"([{"id":1,"gpu_array":["a" "b"],"gpu_array":[]}])")},
      {"broken list in specs sent again", reply(R"([{"id":1,"gpu_array":[],"specs":{"pl":[,1]},"specs":{}}])")},
      {"broken object in a price sent again", reply(R"([{"id":1,"gpu_array":[],"price":{"spot":{"ORMIX-Blockchain":{"a" 1}}},"price":{}}])")},
      {"broken list, then a text with a colon", reply(R"([{"id":20,"gpu_array":[],"specs":{"stock_pl":[,0.25]}},"{id":"19","gpu_array":[]}])")},
      {"text followed by a colon", R"({"status":"ok","all_servers":"status":"ok","my_servers":[]})"},
      // Numbers any JSON reader reads.
      {"whole numbers past 64 bits", reply(withField(R"("owner":18446744073709551616,"mrl":-9223372036854775809,"reliability":123456789012345678901234567890)"))},
      {"magnitudes past a double", reply(withField(R"("owner":1e400,"mrl":-1e400,"reliability":1e-400,"cuda_version":-1e-400)"))},
      {"many digits", reply(withField(R"("owner":0.1000000000000000055511151231257827,"mrl":1.797693134862315807e308,"reliability":100000000000000000000000000000000000000000000000000000e-60,"cuda_version":123456789012345678901234567890e-10)"))},
      {"digits rounding up to the largest double", reply(withField(R"("owner":1.7976931348623158e308,"mrl":8101132.2955213850,"reliability":985871.10545300727)"))},
      {"numbers in lists", reply(withField(R"("specs":{"pl":[18446744073709551616,1e400,0.30000000000000004,1.797693134862315807e308],"stock_pl":[1.8446744073709552e19,1e999,0.30000000000000004,1.7976931348623157e308]})"))},
      {"big prices", reply(withField(R"("price":{"on_demand":{"ORMIX-Blockchain":18446744073709551616},"spot":{"ORMIX-Blockchain":-1e400}})"))},
      {"number run on", reply(withField(R"("owner":1e400x)"))},
      // Ids and power limits compared as JSON values.
      {"ids by value", reply(R"([{"id":20,"gpu_array":[]},{"id":"19","gpu_array":[]},{"id":19,"gpu_array":[]},{"id":-0.0,"gpu_array":[]},{"id":[1,{"a":2}],"gpu_array":[]},{"id":"[1,{\"a\":2}]","gpu_array":[]}])",
                              R"([20.0,"19",0,[1.0,{"a":2e0}]])")},
      {"ids past 2^53", reply(R"([{"id":9007199254740993,"gpu_array":[]},{"id":18446744073709551615,"gpu_array":[]},{"id":18446744073709551614,"gpu_array":[]},{"id":18446744073709551616,"gpu_array":[]}])",
                              R"([9007199254740992.0,18446744073709551615,1.8446744073709552e19])")},
      {"ids of every kind", reply(R"([{"id":true,"gpu_array":[]},{"id":null,"gpu_array":[]},{"gpu_array":[]},{"id":"","gpu_array":[]},{"id":{},"gpu_array":[]}])", R"([1,null,"",{}])")},
      {"my_servers sent twice", R"({"status":"ok","all_servers":[{"id":1,"gpu_array":[]},{"id":2,"gpu_array":[]}],"my_servers":[2],"my_servers":[1]})"},
      {"power limits", reply(R"([{"id":1,"gpu_array":[],"specs":{"pl":[1,-0.0,[2],{"a":1,"b":2}],"stock_pl":[1.0,0,[2.0],{"b":2,"a":1}]}},{"id":2,"gpu_array":[],"specs":{"pl":["1"],"stock_pl":[1]}},{"id":3,"gpu_array":[],"specs":{"pl":[9007199254740993],"stock_pl":[9007199254740992.0]}}])")},
      // Nesting up to the limit every reply is read with (32, counting the reply), and past it,
      // wherever it is. A field of a record lies 3 deep.
      {"32 deep in a field no row reads", reply(withField("\"notes\":" + nested(29)))},
      {"33 deep in a field no row reads", reply(withField("\"notes\":" + nested(30)))},
      {"32 deep in a field read as sent", reply(withField(R"("specs":{"stock_oc":)" + nested(28) + "}"))},
      {"33 deep in a field read as sent", reply(withField(R"("specs":{"stock_oc":)" + nested(29) + "}"))},
      {"33 deep in a list", reply(withField(R"("specs":{"pl":)" + nested(29) + "}"))},
      {"32 deep in my_servers", reply("[]", "[" + nested(30) + "]")},
      {"33 deep in my_servers", reply("[]", "[" + nested(31) + "]")},
      {"100000 deep", reply(withField("\"notes\":" + nested(100000)))},
      // Keys and texts.
      {"escaped keys", reply(R"([{"\u0069d":5,"gpu_\u0061rray":["a"],"sp\u0065cs":{"\u0067pu":"RTX 4090"}}])")},
      {"keys sent twice", R"({"status":"error","status":"ok","all_servers":[{"id":1,"id":2,"gpu_array":[],"gpu_array":["x"],"specs":{"mb":"a"},"specs":{"cpu":"b"}}],"my_servers":[2]})"},
      {"objects with a key sent twice", reply(withField(R"("oc":{"a":1,"b":2,"a":3})"))},
      {"nul and escapes in texts", reply(withField(R"("owner":"a\u0000b","mrl":"\"\\\/\b\f\n\r\t","cuda_version":"\ud83d\ude00")"))},
      {"texts around a machine word", reply(withField(R"("owner":"1234567","mrl":"12345678","oc":"123456789","reliability":"1234567\"")"))},
      {"non-ASCII", reply(withField("\"owner\":\"\xc3\xa9t\xc3\xa9\",\"mrl\":\"\xf0\x9f\x98\x80\""))},
      {"invalid UTF-8", reply(withField("\"owner\":\"\xc3\x28\""))},
      {"surrogate in UTF-8", reply(withField("\"owner\":\"\xed\xa0\x80\""))},
      {"overlong UTF-8", reply(withField("\"owner\":\"\xc0\xaf\""))},
      {"control character", reply(withField("\"owner\":\"a\x01\""))},
      // Around the reply.
      {"byte order mark", "\xef\xbb\xbf" + reply("[]")},
      {"empty", ""},
      {"white space only", " \n"},
      {"nul after the reply", reply("[]") + std::string(1, '\0')},
      {"not an object", "[" + server + "]"},
      {"a text", R"("ok")"},
      {"NaN-producing zeros", reply(R"([{"id":1,"gpu_array":[],"price":{"on_demand":{"ORMIX-Blockchain":0},"spot":{"ORMIX-Blockchain":0.0}}}])")},
  };
  ServersFeed feed;
  for (const auto& [name, text] : cases) EXPECT_TRUE(sameOutcome(feed, text)) << name;
}

// Lists and objects sent where one value belongs are kept as text while the reply is read: one
// of over a megabyte first, then small ones, in a feed reading its first reply.
TEST(ServersFeedDifferential, LongAndShortListsWhereOneValueBelongs) {
  std::string big = "[0";
  while (big.size() < (std::size_t(3) << 19)) big += ",123456789";
  big += "]";
  std::string servers = R"([{"id":1,"gpu_array":["a"],"oc":)" + big + "}";
  // Enough records that rows are written on a thread of their own, behind the reading.
  for (int i = 2; i < 5000; ++i)
    servers += R"(,{"id":)" + std::to_string(i) + R"(,"gpu_array":["a"],"oc":[)" + std::to_string(i) + R"(,{"k":"v"}],"cuda_version":{"x":[)" +
               std::to_string(i) + "]}}";
  servers += "]";
  const std::string reply = R"({"status":"ok","all_servers":)" + servers + R"(,"my_servers":[[1],{"x":[3]}]})";
  ServersFeed fresh;
  EXPECT_TRUE(sameOutcome(fresh, reply));
  EXPECT_TRUE(sameOutcome(fresh, reply)) << "read again";
}

TEST(ServersFeedDifferential, MutatedRecords) {
  const std::vector<json::value> demo = recordsOf(demoReply(120, 7));
  ServersReplyMutator mutator(20240611);
  ServersFeed feed;
  std::size_t compared = 0, failed = 0, differences = 0;
  // Replies of a few records each, so that one record of the wrong shape, which fails its
  // whole reply, leaves the others compared elsewhere.
  for (int round = 0; round < 800; ++round) {
    std::vector<json::value> records;
    for (std::size_t i = mutator.below(8) + 1; i > 0; --i) records.push_back(mutator.mutateRecord(demo[mutator.below(demo.size())]));
    const std::string reply = mutator.reply(records, mutator.myServers(records));
    const FeedOutcome plain = plainRows(reply, kOrmixUsd, sampleHashrates());
    if (plain.unjudged) continue;
    ++compared;
    if (!plain.failure.empty()) ++failed;
    const std::string difference = firstDifference(fastRows(feed, reply, kOrmixUsd, sampleHashrates()), plain);
    if (!difference.empty() && ++differences <= 10) ADD_FAILURE() << "round " << round << ": " << difference << "\n  reply: " << shortened(reply);
  }
  EXPECT_EQ(differences, 0u);
  // The mutations mostly keep replies readable, so that rows get compared.
  EXPECT_GT(compared, 700u);
  EXPECT_LT(failed, compared / 2);
}

TEST(ServersFeedDifferential, ALongReplyOfMutatedRecords) {
  // Long enough to be read on two threads; mutations that keep every record of the right shape.
  const std::vector<json::value> demo = recordsOf(demoReply(200, 8));
  ServersReplyMutator mutator(99);
  std::vector<json::value> records;
  while (records.size() < 6000) {
    json::value record = mutator.mutateRecord(demo[mutator.below(demo.size())]);
    if (plainRows(mutator.reply({record}, json::array()), kOrmixUsd, sampleHashrates()).failure.empty()) records.push_back(std::move(record));
  }
  std::string reply;
  do reply = mutator.reply(records, mutator.myServers(records));
  while (!plainRows(reply, kOrmixUsd, sampleHashrates()).failure.empty());
  ServersFeed feed;
  EXPECT_TRUE(sameOutcome(feed, reply));
}

namespace {

// The records of a long demo reply as the marketplace writes them, without the list's brackets.
std::string demoRecords(std::size_t servers, std::uint64_t seed) {
  const std::string reply = demoReply(servers, seed);
  const std::size_t open = reply.find("\"all_servers\":[") + 15;
  const std::size_t close = reply.rfind("],\"my_servers\"");
  return reply.substr(open, close - open);
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) text.replace(at, from.size(), to);
  return text;
}

}  // namespace

// Long replies are cut between records and read on several threads. The cuts are guessed from
// the bytes, so every way a guess can go wrong must come out as reading the reply whole would.
TEST(ServersFeedDifferential, LongRepliesReadInPieces) {
  const std::string records = demoRecords(6000, 11);
  ASSERT_GT(records.size(), reply_pieces::kPiecesFrom);
  const std::string few = demoRecords(3, 12);
  std::string otherObjects;
  for (int i = 0; i < 500000; ++i) otherObjects += (i ? ",{\"a\":" : "{\"a\":") + std::to_string(i) + "}";
  const std::string bad = R"({"id":1,"gpu_array":"not a list"})";
  auto reply = [](const std::string& list, const std::string& before = R"("status":"ok",)",
                  const std::string& after = R"(,"my_servers":[20001,20007,"20012"])") {
    return "{" + before + R"("all_servers":[)" + list + "]" + after + "}";
  };
  const std::string wrongShapeTwice = [&] {
    std::string list = records;
    list.insert(list.size() / 3, std::string(bad) + ",");
    list.insert(list.find("},{\"id\"", list.size() * 9 / 10) + 2, R"({"id":2,"price":"none","gpu_array":[]},)");
    return list;
  }();
  struct Case {
    const char* name;
    std::string reply;
    bool cut;  // whether the bytes suggest cuts at all
  };
  const std::vector<Case> cases = {
      {"as the marketplace sends it", reply(records), true},
      {"texts ending in },{ in every record", reply(replaceAll(records, R"({"id":)", R"({"note":"x},{","id":)")), true},
      {"lists of objects inside every record", reply(replaceAll(records, R"({"id":)", R"({"history":[{"a":1},{"a":2}],"id":)")), true},
      {"a long member after the list", reply(few, R"("status":"ok",)", R"(,"other":[)" + otherObjects + R"(],"my_servers":[])"), true},
      {"a second list after a short one", reply(few, R"("status":"ok",)", R"(,"all_servers":[)" + records + R"(],"my_servers":[20001])"), true},
      {"status and my_servers on both sides", reply(records, R"("my_servers":[20001],"status":"ok",)", R"(,"status":"error","my_servers":5)"), true},
      {"my_servers only before the list", reply(records, R"("my_servers":[20001,20004],"status":"ok",)", ""), true},
      {"records of the wrong shape early and late", reply(wrongShapeTwice), true},
      {"a number past 64 bits in the last record", reply(records + R"(,{"id":18446744073709551616,"gpu_array":[]})"), true},
      {"ids past 2^63 late in the list", reply(records + R"(,{"id":9223372036854775808,"gpu_array":[]},{"id":[1],"gpu_array":[]})",
                                               R"("status":"ok",)", R"(,"my_servers":[9223372036854775808,[1.0]])"), true},
      {"broken after the last record", reply(records).substr(0, reply(records).size() - 1), true},
      {"white space between records", reply(replaceAll(records, "},{\"id\"", "}, {\"id\"")), false},
      {"the list's key nested before the reply's own", reply(records, R"("x":{"all_servers":[1]},"status":"ok",)"), false},
  };
  ServersFeed feed;
  for (const Case& c : cases) {
    EXPECT_EQ(!servers_reply_split::find(c.reply).empty(), c.cut) << c.name;
    EXPECT_TRUE(sameOutcome(feed, c.reply)) << c.name;
  }
}
