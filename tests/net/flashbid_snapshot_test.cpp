// The spot auction's snapshot over loopback HTTP with a programmable peer: where it is (asked
// with the stored API key), fetching it from that address as given (without the key; the auth
// token only for the marketplace's own host), its rows, and every fault as its error text.

#include "domain/entities/app_exception.h"
#include "foundation/json_text.h"
#include "infrastructure/net/api_client.h"
#include "infrastructure/net/endpoints.h"
#include "infrastructure/repositories/flashbid_repository.h"
#include "infrastructure/feeds/snapshot_feed.h"
#include "infrastructure/storage/preferences_store.h"
#include "infrastructure/services/settings_service.h"
#include "support/qt_wait.h"
#include "support/temp_config.h"
#include "support/test_peer.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <boost/json.hpp>
#include <gtest/gtest.h>

using test_support::await;

namespace {

namespace json = boost::json;

// One complete server as the snapshot lists it. The expectations further down quote its values
// (owner 12, bid 701, cuda 12.2), so a change here has to be carried into them.
const std::string kServer =
    R"({"online":true,"on_demand_rented":false,"working_properly":true,"max_rental_length":168,)"
    R"("bids":[{"owner":12,"id":701,"active":true,"to_cache":false,"cached":false,"price":0.25,"currency":"ORMIX-Blockchain","pl":300,"bid_too_low":false}],)"
    R"("cpu":"AMD EPYC 7302","cores":16,"threads":32,"ram":64,)"
    R"("gpus":[{"pl":[150,450],"mem_lock":[405,10501],"core_lock":[210,3120],"mem_offset":[-2000,3000],"core_offset":[-500,500],"model":"RTX 4090"}],)"
    R"("cuda":"12.2","cc":"DE","host":10000,"reliability":0.99,"min_bid":7.39,"energy_price":0.306})";

// Returns kServer with one key changed. The value is JSON text, so a string needs its own quotes,
// as in "abc" with them included; the marker <absent> is not parsed but drops the key by copying
// the others into a new object.
std::string withKey(const std::string& key, const std::string& value) {
  json::object o = json::parse(kServer).as_object();
  if (value == "<absent>") {
    json::object out;
    for (const auto& [k, v] : o)
      if (k != key) out[k] = v;
    return json_text::write(out);
  }
  o[key] = json::parse(value);
  return json_text::write(o);
}

// Three servers, of which the tests expect two back: 20002 is not online and is left out. Only
// 20001 takes the given text, so a fault put there is reported under that id while 20003 stays
// well formed.
std::string snapshotText(const std::string& first = kServer) {
  return R"({"20001":)" + first + R"(,"20002":{"online":false},"20003":)" + kServer + "}";
}

// The API's answer naming the snapshot's address. Writing it through the JSON library escapes
// whatever the address contains.
std::string urlReply(const std::string& url) { return json_text::write(json::object{{"status", "ok"}, {"code", 0}, {"v1_snapshot_url", url}}); }

// What an operation threw, as its message; "" when it did not throw.
template <typename T>
std::string failureOf(QCoro::Task<T>&& task) {
  try {
    await(std::move(task));
  } catch (const AppException& e) {
    return e.message().toStdString();
  } catch (const std::exception& e) {
    // The prefix keeps an exception of the wrong type from matching an expected error text, so it
    // shows up as a failed comparison with its cause.
    return std::string("not an AppException: ") + e.what();
  }
  return "";
}

// Members are built in the order they stand and destroyed in reverse: the store needs the config,
// the settings refer to the store, and the client's key callback reads the settings through this
// fixture. Moving a declaration can leave one of them referring to something already gone.
class FlashbidSnapshotTest : public ::testing::Test {
 protected:
  TempConfig config;
  std::unique_ptr<PreferencesStore> store = config.open();
  SettingsService settings{*store};
  TestPeer peer;
  std::unique_ptr<ApiClient> api;
  std::unique_ptr<FlashbidRepository> repository;

  void SetUp() override {
    // Has to come before the client is made, which takes the current addresses; the peer already
    // listens, so its port is known.
    Endpoints::setCurrent(Endpoints::forMarketUrl(peer.baseUrl()));
    api = std::make_unique<ApiClient>([] { return std::optional<QString>("tok-1"); }, Endpoints::current(),
                                      MarketGateway::Credentials{[this] { return settings.userAuthKey; }, {}});
    repository = std::make_unique<FlashbidRepository>(api->gateway());
  }
  // The addresses belong to the whole process, so they are put back for the tests that run after
  // this one.
  void TearDown() override { Endpoints::setCurrent(Endpoints::production()); }

  std::string snapshotUrl(const std::string& path = "/snap/7.json") const { return peer.baseUrl().toStdString() + path; }
  // The peer records the API call and the snapshot download in one list; this picks out one path,
  // compared without its query.
  std::vector<TestPeer::Recorded> requestsTo(const std::string& path) const {
    std::vector<TestPeer::Recorded> out;
    for (const auto& r : peer.requests())
      if (r.path == path) out.push_back(r);
    return out;
  }
};

TEST_F(FlashbidSnapshotTest, TheSnapshotUrlIsAskedForWithTheStoredKey) {
  peer.script("/v1/get_flashbid", {200, urlReply("https://cdn.example.org/flashbid/9.json")});
  EXPECT_EQ(await(repository->fetchSnapshotUrl()), "https://cdn.example.org/flashbid/9.json");
  TestPeer::Recorded request = peer.lastRequest();
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.path, "/v1/get_flashbid");
  // This cannot tell an empty header from a missing one; the raw socket test below settles that.
  EXPECT_EQ(request.header("auth"), "");

  // The key is saved after the repository was built, and the next call must carry it: it is looked
  // up for each request, not once at construction.
  await(settings.saveSettings("key-1", "", ""));
  EXPECT_EQ(await(repository->fetchSnapshotUrl()), "https://cdn.example.org/flashbid/9.json");
  EXPECT_EQ(peer.lastRequest().header("auth"), "key-1");
}

// The peer's HTTP library drops a header without a value; the bytes on the wire show it.
TEST_F(FlashbidSnapshotTest, WithoutAStoredKeyTheAuthHeaderIsSentEmpty) {
  QTcpServer listener;
  ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
  QByteArray received;
  QObject::connect(&listener, &QTcpServer::newConnection, [&] {
    QTcpSocket* socket = listener.nextPendingConnection();
    QObject::connect(socket, &QTcpSocket::readyRead, [&received, socket] {
      // The request may arrive in several pieces, so they are gathered until the blank line that
      // ends the headers; only then is the reply written.
      received += socket->readAll();
      if (!received.contains("\r\n\r\n")) return;
      const QByteArray body = R"({"v1_snapshot_url":"http://127.0.0.1:9/s.json"})";
      socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                    QByteArray::number(body.size()) + "\r\n\r\n" + body);
      socket->disconnectFromHost();
    });
  });
  // SetUp built the client for the peer, yet this fetch must reach the listener: the address comes
  // from the process's current endpoints when the call is made.
  Endpoints::setCurrent(Endpoints::forMarketUrl(QStringLiteral("http://127.0.0.1:%1").arg(listener.serverPort())));
  EXPECT_EQ(await(repository->fetchSnapshotUrl()), "http://127.0.0.1:9/s.json");
  // The added 2 keeps the line break after the last header, so auth is found even when it comes
  // last. Header names ignore case, hence the lower-casing.
  const QByteArray head = received.left(received.indexOf("\r\n\r\n") + 2).toLower();
  EXPECT_TRUE(head.startsWith("get /v1/get_flashbid ")) << head.toStdString();
  EXPECT_TRUE(head.contains("\r\nauth: \r\n") || head.contains("\r\nauth:\r\n")) << head.toStdString();
}

TEST_F(FlashbidSnapshotTest, TheSnapshotIsFetchedFromItsAddressAsGivenWithoutTheKey) {
  await(settings.saveSettings("key-1", "", ""));
  // An address with a query of its own, as storage services sign them.
  const std::string path = "/flashbid/snapshot/7.json";
  // The escaped slash in the query shows any rewriting: decoding %2F or encoding it again would
  // change the text and so break a signature made over it.
  peer.script("/v1/get_flashbid", {200, urlReply(snapshotUrl(path + "?sig=a%2Fb&v=1"))});
  peer.script(path, {200, snapshotText()});

  const std::vector<SnapshotServer> servers = await(repository->fetchSnapshot());
  ASSERT_EQ(servers.size(), 2u);
  EXPECT_EQ(servers[0].id, "20001");
  EXPECT_EQ(servers[1].id, "20003");
  // The bid's fields in order are owner, id, active, price and pl, taken from kServer.
  EXPECT_EQ(servers[0].bids, (std::vector<SnapshotServerBid>{{12, 701, true, 0.25, 300}}));
  EXPECT_EQ(servers[0].cuda, 12.2);

  auto snapshotRequests = requestsTo(path);
  ASSERT_EQ(snapshotRequests.size(), 1u);
  EXPECT_EQ(snapshotRequests[0].method, "GET");
  EXPECT_EQ(snapshotRequests[0].query, "sig=a%2Fb&v=1") << "the address is used unchanged";
  EXPECT_FALSE(snapshotRequests[0].headers.count("auth")) << "the API key goes to the API only";
  // (The peer does not read the body of a GET; its length tells the token was sent.)
  EXPECT_EQ(snapshotRequests[0].header("content-length"), std::to_string(std::string(R"({"token":"tok-1"})").size()))
      << "the marketplace's own host gets the token";

  const GridTable rows = await(repository->fetchFlashbidServers());
  ASSERT_EQ(rows.rowCount(), 2u);
  EXPECT_EQ(FlashbidRepository::flashbidFields(), SnapshotFeed::fields());
  // The snapshot keys its servers by text; the row holds the id as an integer, while the server
  // struct above keeps it as a string.
  EXPECT_EQ(rows.row(0).value("rig_id"), GridValue(std::int64_t(20001)));
  EXPECT_EQ(rows.row(0).value("bids"), GridValue("(ID: 701 | Owner: 12 | Active: true | Price: 0.25 | PL: 300)"));
  EXPECT_EQ(rows.row(1).value("gpus"), GridValue("x1 RTX 4090"));
  snapshotRequests = requestsTo(path);
  ASSERT_EQ(snapshotRequests.size(), 2u) << "each fetch goes to the network anew";
  EXPECT_FALSE(snapshotRequests[1].headers.count("auth"));
}

TEST_F(FlashbidSnapshotTest, ASnapshotOnAnotherHostGetsNeitherKeyNorToken) {
  await(settings.saveSettings("key-1", "", ""));
  // The same loopback address with a different port is enough to count as a foreign host.
  TestPeer storage;  // another port: another origin
  const std::string path = "/bucket/snap.json";
  storage.script(path, {200, snapshotText()});
  peer.script("/v1/get_flashbid", {200, urlReply(storage.baseUrl().toStdString() + path)});
  EXPECT_EQ(await(repository->fetchFlashbidServers()).rowCount(), 2u);
  EXPECT_EQ(await(repository->fetchSnapshot()).size(), 2u);
  // One download for the rows and one for the servers, so both readers' requests go through the
  // checks below.
  ASSERT_EQ(storage.requestCount(), 2u);
  for (const auto& request : storage.requests()) {
    EXPECT_EQ(request.path, path);
    EXPECT_FALSE(request.headers.count("auth"));
    EXPECT_TRUE(request.header("content-length").empty() || request.header("content-length") == "0")
        << "no token for another host: no body at all";
  }
}

TEST_F(FlashbidSnapshotTest, EveryFaultGivesItsErrorText) {
  await(settings.saveSettings("secret-key-77", "", ""));
  const std::string path = "/snap/7.json";
  // One fault, either in the API's reply or in the snapshot itself. An error that ends in a space
  // is only the beginning of the expected message.
  struct Case {
    const char* name;
    TestPeer::Reply api;
    std::string url;  // the snapshot's address, when the API names one
    TestPeer::Reply snapshot;
    std::string error;
  };
  // The announced length is twice what is sent, so the transfer itself fails. The last case sends
  // half a snapshot with a truthful length instead, which arrives properly and fails only when
  // parsed.
  TestPeer::Reply cutOff{200, snapshotText()};
  cutOff.announcedLength = cutOff.body.size() * 2;  // half of it never comes
  const std::string ok = urlReply(snapshotUrl(path));
  const std::vector<Case> cases = {
      {"a refused key", {401, R"({"error":"bad key"})"}, "", {}, "Failed to fetchSnapshotUrl: HttpException: the server answered with status 401"},
      {"no v1_snapshot_url", {200, R"({"status":"ok"})"}, "", {}, R"(Failed to fetchSnapshotUrl: Exception: "v1_snapshot_url" is missing)"},
      {"v1_snapshot_url not a text", {200, R"({"v1_snapshot_url":7})"}, "", {}, R"(Failed to fetchSnapshotUrl: Exception: "v1_snapshot_url" is not a text)"},
      {"an API reply that is a list", {200, R"(["x"])"}, "", {}, "Failed to fetchSnapshotUrl: Exception: the reply is not an object"},
      {"an API reply that is not JSON", {200, "{", "application/json"}, "", {}, "Failed to fetchSnapshotUrl: HttpException: the reply is not valid JSON"},
      {"a dead port", {200, urlReply("http://127.0.0.1:9/snap.json")}, "", {}, "Failed to fetchSnapshot: HttpException: "},
      {"a local file", {200, urlReply("file:///etc/passwd")}, "", {}, "Failed to fetchSnapshot: Exception: the snapshot address is not an http or https URL"},
      {"a relative address", {200, urlReply(path)}, "", {}, "Failed to fetchSnapshot: Exception: the snapshot address is not an http or https URL"},
      {"the snapshot missing", {200, ok}, path, {404, "{}"}, "Failed to fetchSnapshot: HttpException: the server answered with status 404"},
      {"not an object", {200, ok}, path, {200, "[1,2]"}, "Failed to fetchSnapshot: Exception: the snapshot is not an object"},
      {"cuda abc", {200, ok}, path, {200, snapshotText(withKey("cuda", R"("abc")"))},
       R"(Failed to fetchSnapshot: Exception: server "20001": "cuda" is not a number)"},
      {"bids missing", {200, ok}, path, {200, snapshotText(withKey("bids", "<absent>"))},
       R"(Failed to fetchSnapshot: Exception: server "20001": "bids" is missing)"},
      {"cut off halfway", {200, ok}, path, cutOff, "Failed to fetchSnapshot: HttpException: "},
      {"half a snapshot", {200, ok}, path, {200, snapshotText().substr(0, snapshotText().size() / 2)},
       "Failed to fetchSnapshot: Exception: the snapshot is not valid JSON"},
  };
  for (const Case& c : cases) {
    // Scripting a path again replaces its reply, so each case starts from its own answer. An empty
    // url means that the snapshot needs no reply from this peer.
    peer.script("/v1/get_flashbid", c.api);
    if (!c.url.empty()) peer.script(c.url, c.snapshot);
    const std::string viaServers = failureOf(repository->fetchSnapshot());
    const std::string viaRows = failureOf(repository->fetchFlashbidServers());
    EXPECT_EQ(viaServers.substr(0, c.error.size()), c.error) << c.name << ": " << viaServers;
    // The comparison above covers only the prefix; a message known in full must also have nothing
    // after it.
    if (c.error.back() != ' ') {
      EXPECT_EQ(viaServers, c.error) << c.name;
    }
    // (A transport failure's own wording depends on when the connection broke.)
    EXPECT_EQ(viaRows.substr(0, c.error.back() == ' ' ? c.error.size() : std::string::npos),
              viaServers.substr(0, c.error.back() == ' ' ? c.error.size() : std::string::npos))
        << c.name << ": the rows fail as the servers do";
    // The stored key must not leak into a message that may be shown or logged.
    EXPECT_EQ(viaServers.find("secret-key-77"), std::string::npos) << c.name;
    // When the address itself could not be had, asking for it directly must fail with the same
    // words, so both fetches pass that error on without wrapping it again.
    if (c.error.rfind("Failed to fetchSnapshotUrl", 0) == 0) {
      EXPECT_EQ(failureOf(repository->fetchSnapshotUrl()), viaServers) << c.name;
    }
  }
  // The path of the file address must not have been turned into a request to the peer either.
  EXPECT_EQ(requestsTo("/etc/passwd").size(), 0u);
}

TEST_F(FlashbidSnapshotTest, TheRepositoryMayGoWhileAFetchRuns) {
  const std::string path = "/snap/slow.json";
  TestPeer::Reply slow;
  slow.body = snapshotText();
  // The delay keeps the downloads under way long after the repository is gone.
  slow.delay = std::chrono::milliseconds(300);
  peer.script("/v1/get_flashbid", {200, urlReply(snapshotUrl(path))});
  peer.script(path, slow);
  // Two refreshes at once, each with its own reading.
  QCoro::Task<GridTable> rows = repository->fetchFlashbidServers();
  QCoro::Task<GridTable> moreRows = repository->fetchFlashbidServers();
  QCoro::Task<std::vector<SnapshotServer>> servers = repository->fetchSnapshot();
  // Nothing has been awaited since the three tasks were started, so they are still unfinished
  // here. A coroutine that used the repository's members after resuming would now touch freed
  // memory; the client and its gateway stay alive in the fixture.
  repository.reset();  // a screen that closed, say
  EXPECT_EQ(await(std::move(rows)).rowCount(), 2u);
  EXPECT_EQ(await(std::move(moreRows)).rowCount(), 2u);
  EXPECT_EQ(await(std::move(servers)).size(), 2u);
}

}  // namespace
