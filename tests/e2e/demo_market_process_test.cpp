// The demo marketplace as a user runs it: the executable, its start lines, whole flows over HTTP
// (sign-in, renting and cancelling, workers bound by a spot-auction batch, leasing an offer), the
// state file across restarts, --dump, and a clean stop on SIGTERM.
#include "foundation/json_text.h"

#include <QProcess>
#include <QTemporaryDir>
#include <httplib.h>

#include <boost/json.hpp>
#include <gtest/gtest.h>
#include <set>
#include <tuple>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace {

namespace json = boost::json;

// An unset or empty BRIMVALE_BIN_DIR falls back to "build/bin", which is relative, so the test
// must then be started from the directory that holds build/.
QString executable() {
  const QByteArray dir = qgetenv("BRIMVALE_BIN_DIR");
  return QString::fromUtf8(dir.isEmpty() ? QByteArray("build/bin") : dir) + "/brimvale-demo-market";
}

// Ties one server process to the object's lifetime. A port of 0 means the process did not start or
// did not announce itself as expected, so tests assert port() > 0 before they use client().
class RunningMarket {
 public:
  explicit RunningMarket(QStringList args) {
    process_.setProgram(executable());
    // Port 0 lets the system pick a free port, so runs don't collide on a fixed one; the number
    // chosen is read back from the first output line.
    process_.setArguments(QStringList{"--port", "0"} + args);
    process_.start();
    if (!process_.waitForStarted(10000)) return;
    // The first line says where it listens; the credentials follow.
    QByteArray out;
    while (!out.contains("faults:") && process_.waitForReadyRead(20000)) out += process_.readAllStandardOutput();
    // The 20 s limit applies to each wait for more output, not to the whole start. On a timeout or
    // an early exit the partial text is still kept, so the port assertions can print it.
    output_ = QString::fromUtf8(out).toStdString();
    const auto first = output_.substr(0, output_.find('\n'));
    const std::string prefix = "listening on http://127.0.0.1:";
    // rfind with position 0 is a starts-with test. A first line ending in ":40123" gives 40123;
    // any other first line leaves port_ at 0.
    if (first.rfind(prefix, 0) == 0) port_ = std::stoi(first.substr(prefix.size()));
  }
  // A failed ASSERT returns from the test before terminate() is reached, so the child is ended
  // here. After a successful terminate() the state is NotRunning and nothing happens.
  ~RunningMarket() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(5000);
    }
  }
  int port() const { return port_; }
  const std::string& output() const { return output_; }
  std::unique_ptr<httplib::Client> client() const {
    auto c = std::make_unique<httplib::Client>("127.0.0.1", port_);
    c->set_read_timeout(30);
    return c;
  }
  // SIGTERM; gives the exit code (or -1 when it did not stop in time).
  int terminate() {
    process_.terminate();
    if (!process_.waitForFinished(15000)) return -1;
    // On Unix a process that dies from the signal itself counts as a crash exit and gives -1. A
    // result of 0 therefore needs the program to catch SIGTERM and return normally.
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
  }

 private:
  QProcess process_;
  std::string output_;
  int port_ = 0;
};

// Posts JSON and gives the parsed reply. It uses EXPECT because ASSERT cannot be used in a
// function that returns a value. With no reply it gives null, on which a caller's at() throws and
// ends that test; a non-2xx reply is recorded as a failure but its body is still parsed.
json::value post(httplib::Client& c, const std::string& path, const json::value& body, const httplib::Headers& headers = {}) {
  const auto r = c.Post(path, headers, json_text::write(body), "application/json");
  EXPECT_TRUE(r);
  if (!r) return nullptr;
  EXPECT_GE(r->status, 200) << path;
  EXPECT_LT(r->status, 300) << path << ": " << r->body;
  return json::parse(r->body);
}

std::string signIn(httplib::Client& c) {
  return std::string(post(c, "/api/v1/sign-in/email", json::object{{"email", "demo@brimvale.test"}, {"password", "demo-password"}})
                         .at("token").as_string());
}

}  // namespace

TEST(DemoMarketProcess, StartsPrintsCredentialsAndStopsCleanly) {
  RunningMarket market({"--servers", "200"});
  ASSERT_GT(market.port(), 0) << market.output();
  // output() holds only what arrived up to the chunk containing "faults:", so these texts have to
  // be printed before that point.
  for (const char* text : {"demo@brimvale.test", "demo-password", "mfa@brimvale.test", "123456", "demo-api-key",
                           "demo-hive-token", "245871"})
    EXPECT_NE(market.output().find(text), std::string::npos) << text;
  EXPECT_EQ(market.terminate(), 0);
}

TEST(DemoMarketProcess, RentListAndCancelAnOrder) {
  RunningMarket market({"--servers", "300", "--deploy-seconds", "1"});
  ASSERT_GT(market.port(), 0) << market.output();
  auto c = market.client();
  const std::string token = signIn(*c);
  const json::value servers = post(*c, "/webapi/marketplace/servers", json::object{{"token", token}});
  json::value chosen;
  for (const auto& s : servers.at("all_servers").as_array()) {
    const auto& o = s.as_object();
    // if_contains gives a null pointer for a missing key, and the checks below test it before use,
    // so a server without a coin list is skipped instead of throwing.
    const auto* coins = o.if_contains("allowed_coins");
    if (o.contains("rented") && !o.at("rented").as_bool() && coins && !coins->as_array().empty() &&
        coins->as_array().back() == "ORMIX-Blockchain" && o.at("mrl").as_int64() > 0) {
      chosen = s;
      break;
    }
  }
  ASSERT_TRUE(chosen.is_object());
  // The price is passed on as the JSON value from the listing, so the order carries exactly the
  // listed figure.
  const json::value created = post(*c, "/webapi/create_order",
                                   json::object{{"currency", "ORMIX-Blockchain"}, {"image", "ormixlabs/hiveos:0.4"},
                                                {"ports", json::object{}}, {"env", json::object{{"RIG_ID", "1"}}},
                                                {"type", "on-demand"}, {"renting_server", chosen.at("id")},
                                                {"remember_password", false},
                                                {"required_price", chosen.at("price").at("on_demand").at("ORMIX-Blockchain")},
                                                {"token", token}});
  ASSERT_EQ(created.at("error").as_string(), "");
  const auto orderId = created.at("order_id").as_int64();
  // Fetches the list anew on each call, so the same lambda shows the order appearing, changing
  // state and going away. Null means it is not listed.
  auto findOrder = [&]() -> json::value {
    const json::value orders = post(*c, "/webapi/marketplace/orders", json::object{{"token", token}});
    for (const auto& o : orders.at("orders").as_array())
      if (o.at("id").as_int64() == orderId) return o;
    return nullptr;
  };
  ASSERT_TRUE(findOrder().is_object());
  // Deploys in real time.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  // The wait of 2.1 s is just over twice the one-second --deploy-seconds given above. A larger
  // setting there needs a longer wait here.
  EXPECT_EQ(findOrder().at("mon_container").as_int64(), 2);
  EXPECT_EQ(post(*c, "/webapi/marketplace/cancel_order", json::object{{"id", orderId}, {"token", token}}).at("status").as_string(), "ok");
  EXPECT_TRUE(findOrder().is_null());
  EXPECT_EQ(market.terminate(), 0);
}

TEST(DemoMarketProcess, WorkersAreBoundByABatchAndOffersLeased) {
  RunningMarket market({"--servers", "400"});
  ASSERT_GT(market.port(), 0) << market.output();
  auto c = market.client();
  const httplib::Headers hive{{"Authorization", "Bearer demo-hive-token"}};
  // json::array(10, value) makes ten copies of the same object, so one request asks for ten
  // workers.
  const json::value workers = post(*c, "/hive/api/v2/farms/245871/workers/multi",
                                   json::object{{"data", json::array(10, json::object{{"platform", 1}})}}, hive);
  ASSERT_EQ(workers.at("data").as_array().size(), 10u);
  const auto& worker = workers.at("data").as_array()[0];

  const auto where = c->Get("/v1/get_flashbid", {{"auth", "demo-api-key"}});
  ASSERT_TRUE(where && where->status == 200);
  const std::string url(json::parse(where->body).at("v1_snapshot_url").as_string());
  const auto doc = c->Get(url.substr(url.find("/v1/")));
  ASSERT_TRUE(doc && doc->status == 200);
  const json::value snapshot = json::parse(doc->body);
  std::string serverId;
  json::array oc;
  double price = 0;
  for (const auto& entry : snapshot.as_object()) {
    const auto& s = entry.value().as_object();
    // Keeps to servers that can be won outright: online, working, not rented on demand, and with
    // no bids to compete against.
    if (!s.at("online").as_bool() || s.at("on_demand_rented").as_bool() || !s.at("working_properly").as_bool() ||
        s.at("max_rental_length").as_int64() <= 0 || !s.at("bids").as_array().empty() || s.at("reliability").to_number<double>() < 0.85)
      continue;
    const auto& pl = s.at("gpus").as_array()[0].at("pl").as_array();
    if (pl.empty()) continue;
    serverId = std::string(entry.key());
    for (std::size_t i = 0; i < s.at("gpus").as_array().size(); ++i) oc.emplace_back(json::object{{"pl", pl[1]}});
    // Bids 20% above the minimum, so a min_bid of 0.50 gives 0.60.
    price = s.at("min_bid").to_number<double>() * 1.2;
    break;
  }
  ASSERT_FALSE(serverId.empty());
  // A batch of one order. The env carries the id and password of the worker created above, which
  // is what the later check on rented_server relies on; the id is sent as a string.
  json::array batch{json::object{{"currency", "ORMIX-Blockchain"}, {"image", "c9a4e2f6b7d488d8f0bab0ff"}, {"renting_server", serverId},
                                 {"price", price}, {"oc", oc},
                                 {"env", json::object{{"rig_id", std::to_string(worker.at("id").as_int64())}, {"rig_pass", worker.at("password")}}}}};
  const json::value reply = post(*c, "/v1/create_flashbid_orders", batch, {{"auth", "demo-api-key"}});
  EXPECT_EQ(reply.at("status").as_string(), "ok");
  // Checked besides the status, because the reply lists servers that could not be rented
  // separately.
  EXPECT_TRUE(reply.at("failed_to_rent_servers").as_array().empty());
  const auto list = c->Get("/hive/api/v2/farms/245871/workers", hive);
  ASSERT_TRUE(list && list->status == 200);
  bool bound = false;
  // Kept in a named variable because a range-for over part of a temporary would outlive the parsed
  // document.
  const json::value workerList = json::parse(list->body);
  for (const auto& w : workerList.at("data").as_array())
    bound |= w.at("id") == worker.at("id") && w.at("rented_server").is_int64() && std::to_string(w.at("rented_server").as_int64()) == serverId;
  // The worker's rented_server is an integer while the snapshot key is text, so the loop compares
  // them as strings, after is_int64 has ruled out workers with no integer there.
  EXPECT_TRUE(bound);

  const std::string token = signIn(*c);
  const json::value offers = post(*c, "/marlo-api/marlo/offers?limit=100&offset=0", json::object{{"token", token}});
  const std::string offerId(offers.at("items").as_array()[0].at("id").as_string());
  EXPECT_EQ(post(*c, "/marlo-api/marlo/user/offers/lease/" + offerId, json::object{{"token", token}}).at("status").as_string(), "rented");
  const json::value mine = post(*c, "/marlo-api/marlo/user/offers?limit=100&offset=0", json::object{{"token", token}});
  bool listed = false;
  for (const auto& o : mine.at("items").as_array()) listed |= o.at("id").as_string() == offerId;
  EXPECT_TRUE(listed);
  EXPECT_EQ(market.terminate(), 0);
}

TEST(DemoMarketProcess, StateFileKeepsTheMarketplaceBetweenRuns) {
  QTemporaryDir dir;
  // The directory is new, so the first run finds no state file. It is declared before both
  // processes and so is removed after they have ended.
  const QString stateFile = dir.filePath("state.json");
  std::string token;
  std::int64_t cancelled = 0;
  {
    RunningMarket market({"--servers", "200", "--state-file", stateFile});
    ASSERT_GT(market.port(), 0) << market.output();
    auto c = market.client();
    token = signIn(*c);
    cancelled = post(*c, "/webapi/marketplace/orders", json::object{{"token", token}}).at("orders").as_array()[0].at("id").as_int64();
    EXPECT_EQ(post(*c, "/webapi/marketplace/cancel_order", json::object{{"id", cancelled}, {"token", token}}).at("status").as_string(), "ok");
    // The first process must have stopped before the second opens the same file; the enclosing
    // block guarantees that even when this expectation fails.
    EXPECT_EQ(market.terminate(), 0);
  }
  RunningMarket again({"--servers", "200", "--state-file", stateFile});
  ASSERT_GT(again.port(), 0) << again.output();
  auto c = again.client();
  const json::value orders = post(*c, "/webapi/marketplace/orders", json::object{{"token", token}});  // same token
  // The count shows the other orders survived, and the loop below shows the cancelled one did not
  // return. A state that was simply created afresh would have to pass both.
  EXPECT_EQ(orders.at("orders").as_array().size(), 7u);
  for (const auto& o : orders.at("orders").as_array()) EXPECT_NE(o.at("id").as_int64(), cancelled);
  EXPECT_EQ(again.terminate(), 0);
}

TEST(DemoMarketProcess, DumpWritesReplyBodies) {
  for (const char* what : {"servers", "snapshot", "orders"}) {
    QProcess dump;
    dump.start(executable(), {"--dump", what, "--servers", "100", "--seed", "7"});
    ASSERT_TRUE(dump.waitForFinished(60000));
    EXPECT_EQ(dump.exitCode(), 0);
    // With the error code, a malformed body fails with the name of the dump mode instead of
    // throwing.
    boost::system::error_code ec;
    const json::value v = json::parse(dump.readAllStandardOutput().toStdString(), ec);
    ASSERT_FALSE(ec) << what;
    if (std::string(what) == "servers") { EXPECT_EQ(v.at("all_servers").as_array().size(), 100u); }
    if (std::string(what) == "snapshot") { EXPECT_EQ(v.as_object().size(), 100u); }
    if (std::string(what) == "orders") { EXPECT_EQ(v.at("status").as_string(), "ok"); }
  }
  // A fleet's orders: as many as asked while free servers last, each on a server of its own.
  for (const auto& [asked, servers, expected] : {std::tuple{"3", "100", 3u}, std::tuple{"40", "300", 40u}, std::tuple{"5000", "100", 0u}}) {
    QProcess dump;
    dump.start(executable(), {"--dump", "orders", "--orders", asked, "--servers", servers});
    ASSERT_TRUE(dump.waitForFinished(60000));
    const json::array orders = json::parse(dump.readAllStandardOutput().toStdString()).at("orders").as_array();
    // An expected value of 0 marks the row with no exact count: 5000 orders asked of 100 servers
    // must give fewer than 100, while 3 and 40 must be met exactly.
    if (expected) EXPECT_EQ(orders.size(), expected) << asked;
    else EXPECT_LT(orders.size(), 100u) << "no more orders than free servers";
    std::set<std::int64_t> rented;
    // insert() reports false in second for a value already present, so two orders on one server
    // fail here.
    for (const auto& o : orders) EXPECT_TRUE(rented.insert(o.at("si").as_int64()).second) << "server " << o.at("si");
  }
  QProcess bad;
  bad.start(executable(), {"--servers", "many"});
  // Bad arguments must end the program at once; if it started serving instead, this wait would run
  // out and fail.
  ASSERT_TRUE(bad.waitForFinished(10000));
  EXPECT_EQ(bad.exitCode(), 2);
  EXPECT_NE(bad.readAllStandardError().indexOf("--servers"), -1);
}
