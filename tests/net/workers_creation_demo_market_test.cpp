// Creating HiveOS workers over loopback against the demo marketplace's HiveOS: what is sent (and
// what is not), the ten new credentials after the stored ones, and every failure storing nothing.

#include "foundation/json_text.h"
#include "infrastructure/net/api_client.h"
#include "infrastructure/repositories/hiveos_workers_repository.h"
#include "infrastructure/storage/preferences_store.h"
#include "infrastructure/services/settings_service.h"
#include "support/demo_market_harness.h"
#include "support/log_capture.h"
#include "support/qt_wait.h"
#include "support/temp_config.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

using test_support::await;
namespace json = boost::json;

namespace {

// A value found nowhere else in the set-up, handed to ApiClient as the signed-in user's token. The
// first test looks for any sign of a marketplace token in the request to HiveOS.
constexpr const char* kMarketToken = "market-session-token-77";

// Members are built in declaration order: store comes from config, and settings from *store, so
// neither may move above what it is made from. The marketplace is declared first, so it is running
// before SetUp() asks for its URL and goes away only after the client and repository.
class WorkersCreationTest : public ::testing::Test {
 protected:
  // Forty servers instead of the helper's default 400, since these tests use only the HiveOS side.
  demo_market_test::Harness market{demo_market_test::testSettings(40)};
  TempConfig config;
  std::unique_ptr<PreferencesStore> store = config.open();
  SettingsService settings{*store};
  std::unique_ptr<ApiClient> api;
  std::unique_ptr<WorkersRepository> repository;

  void SetUp() override {
    test_support::log_capture::start();
    // Must come before the client is built, because Endpoints::current() is passed to its
    // constructor. The setting is shared by the whole process, hence the reset in TearDown().
    Endpoints::setCurrent(Endpoints::forMarketUrl(QString::fromStdString(market.url())));
    // A signed-in user: the marketplace token must still never reach HiveOS.
    api = std::make_unique<ApiClient>([] { return std::optional<QString>(kMarketToken); }, Endpoints::current(),
                                      MarketGateway::Credentials{{}, [this] { return settings.hiveKey; }});
    repository = std::make_unique<WorkersRepository>(api->gateway(), settings, *store);
    // Filled in after the client exists, which works because the credentials callback reads
    // settings.hiveKey each time it is called. Tests can therefore change the token later without
    // building a new client.
    settings.hiveKey = QString::fromStdString(market.market().settings().hiveToken);
    settings.farmId = QString::number(market.market().settings().farmId);
  }
  void TearDown() override {
    test_support::log_capture::stop();
    Endpoints::setCurrent(Endpoints::production());
  }

  // Uses the demo's own farm id, not settings.farmId, so it stays the same when a test changes the
  // setting.
  std::string multiPath() const { return market.hivePath("/workers/multi"); }
  // The fallback is not JSON, so a key that was never written cannot be mistaken for an empty
  // stored list.
  QString storedText() const { return store->getString("workers_credentials").value_or("<absent>"); }
  // The worker creations HiveOS has seen.
  std::vector<sim::SeenRequest> hiveRequests() {
    std::vector<sim::SeenRequest> out;
    // rfind with position 0 is a "starts with" test. Keeping only POSTs leaves out listings of the
    // farm, such as those farmWorkers() makes itself.
    for (const auto& r : market.market().requests().entries())
      if (r.path.rfind("/hive/", 0) == 0 && r.method == "POST") out.push_back(r);
    return out;
  }
  // The farm's workers as HiveOS lists them, oldest first.
  json::array farmWorkers() { return market.get(market.hivePath("/workers"), market.hiveAuth()).at("data").as_array(); }

  // A reply worker with every key, for replies the demo is made to send instead of its own.
  static json::object replyWorker(std::int64_t id) {
    // The id goes into the name and password, so id 901 gives "rig-901" and "pw-CRAFTED-901". A
    // test can match a credential to its worker, and one search for "pw-CRAFTED" finds a leak of
    // any of them.
    return json::object{{"id", id},         {"farm_id", 245871},   {"platform", 1},        {"name", "rig-" + std::to_string(id)},
                        {"active", false},  {"created_at", 17000}, {"tag_ids", json::array{}}, {"password", "pw-CRAFTED-" + std::to_string(id)},
                        {"vpn", false},     {"needs_upgrade", false}, {"migrated", false}, {"stats", json::object{{"online", false}}}};
  }
  void replyWith(const json::value& body, int status = 200) {
    sim::FaultRule rule;
    rule.path = multiPath();
    rule.status = status;
    rule.body = json_text::write(body);
    market.market().faults().add(rule);
  }
  // Everything the program wrote to the debug output and the preferences file.
  QString everythingWritten() const { return test_support::log_capture::lines().join('\n') + QString::fromUtf8(config.fileText()); }
};

// Five stored credentials plus ten new ones make 15: indexes 0 to 4 must still be the old ones,
// and 5 to 14 the new ones in reply order.
TEST_F(WorkersCreationTest, TenFreeWorkersFollowTheStoredOnesAndOnlyTheHiveTokenIsSent) {
  await(repository->appendCredentials({{"1", "a", "pa", ""}, {"2", "b", "pb", "4321"}, {"3", "c", "pc", ""},
                                       {"4", "d", "pd", ""}, {"5", "e", "pe", ""}}));
  await(repository->fetchAndSaveWorkers());

  const auto list = repository->getSavedCredentials();
  ASSERT_EQ(list.size(), 15);
  EXPECT_EQ(list[1].rentedServer, "4321");
  EXPECT_EQ(list[4].password, "pe");
  const json::array workers = farmWorkers();
  // The index below subtracts 10 from an unsigned size, which would wrap round on a shorter list.
  ASSERT_GE(workers.size(), 10u);
  for (int i = 0; i < 10; ++i) {
    // The farm lists its oldest workers first, so the ten just made are the last ten. With 12
    // workers on the farm, i = 0 reads index 2 and i = 9 reads index 11.
    const auto& made = workers[workers.size() - 10 + std::size_t(i)].as_object();
    const auto& kept = list[5 + i];
    EXPECT_EQ(kept.id, QString::number(made.at("id").as_int64())) << "decimal text, in the reply's order";
    EXPECT_EQ(kept.name.toStdString(), std::string(made.at("name").as_string()));
    EXPECT_EQ(kept.password.toStdString(), std::string(made.at("password").as_string())) << "read back from the keyring";
    EXPECT_TRUE(kept.isFree());
    EXPECT_EQ(made.at("platform").as_int64(), 1) << "each new worker asked for as {\"platform\": 1}";
    // QString::contains() is true for an empty string, so a credential without a password would
    // fail here too.
    EXPECT_FALSE(everythingWritten().contains(kept.password)) << "no password in the file or the debug output";
  }

  const auto seen = hiveRequests();
  // One request for all ten workers, not one for each.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].path, multiPath());
  EXPECT_EQ(seen[0].status, 200);
  EXPECT_EQ(seen[0].authorization, "Bearer " + market.market().settings().hiveToken);
  EXPECT_FALSE(seen[0].bodyHasToken) << "the marketplace token never goes to HiveOS";
  EXPECT_TRUE(seen[0].token.empty());

  // The next press appends ten more.
  await(repository->fetchAndSaveWorkers());
  EXPECT_EQ(repository->getSavedCredentials().size(), 25);
}

// Two awkward old elements plus ten new ones must give 12, with the old ones first. The first has
// an empty name, which makes it unreadable as a credential, yet it must not be dropped when the
// list is written again.
TEST_F(WorkersCreationTest, StoredElementsAreCarriedOverUnread) {
  // An element the store cannot read, and a password an older file kept as clear text.
  const QString stored = R"([{"id":"9","name":"","password":"","rentedServer":""},{"id":"8","name":"old","password":"pw-OLD-CLEAR","rentedServer":"12"}])";
  await(store->setString("workers_credentials", stored));
  await(repository->fetchAndSaveWorkers());
  // Looks at the stored JSON itself, because reading it through the repository would not show an
  // unreadable element as it was written.
  const json::array after = json_text::parse(storedText().toStdString()).as_array();
  ASSERT_EQ(after.size(), 12u);
  // Comparing text rather than values also holds the order of the keys.
  EXPECT_EQ(json_text::write(after[0]), R"({"id":"9","name":"","password":"","rentedServer":""})");
  EXPECT_EQ(json_text::write(after[1]), R"({"id":"8","name":"old","password":"","rentedServer":"12"})")
      << "unchanged but for its password, now in the keyring";
  EXPECT_FALSE(config.fileText().contains("pw-OLD-CLEAR"));
  // Mended by hand, the list reads with every password in place.
  json::array mended = after;
  // A name is all that element 0 lacks to be readable.
  mended[0].as_object()["name"] = "mended";
  await(store->setString("workers_credentials", QString::fromStdString(json_text::write(mended))));
  const auto list = repository->getSavedCredentials();
  ASSERT_EQ(list.size(), 12);
  // The stored text now has an empty password here, so this value can only come from the keyring.
  EXPECT_EQ(list[1].password, "pw-OLD-CLEAR");
  // Element 0 never had a password and element 1 is checked above, which leaves the ten new ones
  // at indexes 2 to 11.
  for (const auto& c : list.mid(2)) EXPECT_FALSE(c.password.isEmpty()) << c.id.toStdString();
}

// Each case sets up one bad answer, runs one creation and then compares the stored text with what
// it was before. An error status must throw; an unreadable or lost answer must come back as an
// outcome instead.
TEST_F(WorkersCreationTest, EveryFailureStoresNothing) {
  const QString before = R"([{"id":"1","name":"a","password":"","rentedServer":""}])";
  await(repository->appendCredentials({{"1", "a", "pa", ""}}));
  const QString beforeText = storedText();
  // Fixes the starting text first: the password "pa" is already blank in it, so later comparisons
  // are made against the list's final form.
  ASSERT_EQ(beforeText, before);

  // Puts a good worker, 900, ahead of the changed one, 901. Code that stored workers while still
  // reading the reply would keep 900, and the "nothing stored" check would catch it.
  const auto withWorker = [](std::function<void(json::object&)> change) {
    json::object w = replyWorker(901);
    change(w);
    return json::value(json::object{{"data", json::array{replyWorker(900), w}}});
  };
  struct Case {
    const char* name;
    std::function<void()> arrange;
    // A refusal (an error status) fails with the cause after "Saving error: ". An answer of 200
    // that cannot be read, or none at all, may mean HiveOS made the workers: the farm tells
    // (here: none new, as the fault answered instead of HiveOS), and the cause goes to the log.
    bool refused;
    // Only a part of the text to look for, either in the exception's message or in the log,
    // depending on refused.
    std::string cause;
  };
  // The fault is added when arrange runs, not when the table is built, so only one case's fault is
  // set at a time. Cases that pass no status to replyWith() answer 200, so it is the body alone
  // that must be rejected.
  const std::vector<Case> cases = {
      {"HiveOS refuses the token", [&] { replyWith(json::object{{"code", 401}, {"message", "Unauthenticated."}}, 401); }, true, "status 401"},
      {"HiveOS fails", [&] { replyWith(json::object{{"code", 500}, {"message", "Server Error"}}, 500); }, true, "status 500"},
      {"vpn is null", [&] { replyWith(withWorker([](json::object& w) { w["vpn"] = nullptr; })); }, false, "\"vpn\" is not a boolean"},
      {"id is a text", [&] { replyWith(withWorker([](json::object& w) { w["id"] = "901"; })); }, false, "\"id\" is not an integer"},
      {"id has a fraction", [&] { replyWith(withWorker([](json::object& w) { w["id"] = 901.5; })); }, false, "\"id\" is not an integer"},
      {"no password", [&] { replyWith(withWorker([](json::object& w) { w.erase("password"); })); }, false, "lacks \"password\""},
      {"empty password", [&] { replyWith(withWorker([](json::object& w) { w["password"] = ""; })); }, false, "\"password\" is empty"},
      {"empty name", [&] { replyWith(withWorker([](json::object& w) { w["name"] = ""; })); }, false, "\"name\" is empty"},
      {"tags not a list", [&] { replyWith(withWorker([](json::object& w) { w["tag_ids"] = 3; })); }, false, "\"tag_ids\" is not an array"},
      {"stats without online", [&] { replyWith(withWorker([](json::object& w) { w["stats"] = json::object{}; })); }, false, "lacks \"online\""},
      {"online is a text", [&] { replyWith(withWorker([](json::object& w) { w["stats"] = json::object{{"online", "yes"}}; })); }, false,
       "\"online\""},
      {"a worker is a number", [&] { replyWith(json::object{{"data", json::array{replyWorker(900), 5}}}); }, false, "is not an object"},
      {"data is an object", [&] { replyWith(json::object{{"data", json::object{}}}); }, false, "\"data\" of the reply is not an array"},
      {"no data", [&] { replyWith(json::object{{"workers", json::array{}}}); }, false, "lacks \"data\""},
      {"a list, not an object", [&] { replyWith(json::array{}); }, false, "not an object"},
      {"dropped connection", [&] {
         sim::FaultRule rule;
         rule.path = multiPath();
         rule.method = "POST";
         // No reply arrives at all, so the cause is a transport error and not a complaint about
         // the JSON.
         rule.drop = true;
         market.market().faults().add(rule);
       }, false, "HttpException: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    // Remembers where the log stands, so the search below sees this case's lines only. Two
    // neighbouring cases expect the same words, "\"id\" is not an integer", and the first could
    // otherwise satisfy the second.
    const int mark = test_support::log_capture::lines().size();
    try {
      const ActionOutcome outcome = await(repository->fetchAndSaveWorkers());
      EXPECT_FALSE(c.refused) << "no failure";
      // Not the same thing as c.refused, which is about the HTTP status. Here the farm showed no
      // new workers, so the program can say for certain that none were made.
      EXPECT_EQ(outcome.result, ActionOutcome::Result::Refused) << outcome.message.toStdString();
      EXPECT_EQ(outcome.message, "HiveOS did not create the workers.");
      const QString logged = test_support::log_capture::lines().mid(mark).join('\n');
      EXPECT_TRUE(logged.contains(QString::fromStdString(c.cause))) << logged.toStdString();
    } catch (const HiveSettingsMissing&) {
      // This handler stands before the AppException one so that a settings fault is not taken for
      // a refusal by HiveOS.
      ADD_FAILURE() << "not a settings fault";
    } catch (const AppException& e) {
      EXPECT_TRUE(c.refused) << e.message().toStdString();
      EXPECT_TRUE(e.message().startsWith("Saving error: ")) << e.message().toStdString();
      EXPECT_TRUE(e.message().contains(QString::fromStdString(c.cause))) << e.message().toStdString();
      // Every crafted password begins with "pw-", so this finds any of them.
      EXPECT_FALSE(e.message().contains("pw-")) << "a password in the message: " << e.message().toStdString();
    }
    // Removed so that this fault cannot answer the next case.
    market.market().faults().clear();
    EXPECT_EQ(storedText(), beforeText) << "nothing stored";
    EXPECT_EQ(repository->getSavedCredentials().size(), 1);
  }
  EXPECT_FALSE(everythingWritten().contains("pw-CRAFTED"));
}

TEST_F(WorkersCreationTest, HiveOsAnswerCutOffAfterItMadeTheWorkersKeepsThemOnce) {
  sim::FaultRule rule;
  rule.path = multiPath();
  rule.method = "POST";
  rule.dropAfterBytes = 40;  // HiveOS's own answer, cut: it made the workers
  market.market().faults().add(rule);
  // Counted beforehand because the check at the end is on growth, whatever the farm held at the
  // start.
  const std::size_t farmBefore = farmWorkers().size();
  const ActionOutcome outcome = await(repository->fetchAndSaveWorkers());
  // The client has only part of the answer, so a finished result with ten credentials has to rest
  // on the farm's own list.
  EXPECT_EQ(outcome.result, ActionOutcome::Result::Done) << outcome.message.toStdString();
  EXPECT_TRUE(outcome.checked);
  EXPECT_EQ(repository->getSavedCredentials().size(), 10);
  // Sending the request again would make a second batch of ten.
  EXPECT_EQ(hiveRequests().size(), 1u) << "HiveOS was asked once";
  EXPECT_EQ(farmWorkers().size(), farmBefore + 10) << "ten workers, not twenty";
}

// Tags may be absent or null, while the failure test above refuses the number 3 in the same key.
// The second half checks that a stored value of the wrong shape is left as it is, not replaced.
TEST_F(WorkersCreationTest, MissingTagsAreAcceptedAndStoredTextThatIsNoListIsRefused) {
  json::object noTags = replyWorker(700);
  noTags.erase("tag_ids");
  json::object nullTags = replyWorker(701);
  nullTags["tag_ids"] = nullptr;
  // The reply holds two workers instead of ten, and both are stored: the number is not held to
  // what was asked for.
  replyWith(json::object{{"data", json::array{noTags, nullTags}}});
  await(repository->fetchAndSaveWorkers());
  const auto list = repository->getSavedCredentials();
  ASSERT_EQ(list.size(), 2);
  EXPECT_EQ(list[0].id, "700");
  EXPECT_EQ(list[1].password, "pw-CRAFTED-701");

  // Valid JSON, but an object and not an array, so there is no list to append to.
  await(store->setString("workers_credentials", R"({"id":"1"})"));
  try {
    await(repository->fetchAndSaveWorkers());
    ADD_FAILURE() << "no failure";
  } catch (const AppException& e) {
    EXPECT_TRUE(e.message().startsWith("Saving error: ")) << e.message().toStdString();
  }
  EXPECT_EQ(storedText(), R"({"id":"1"})");
}

TEST_F(WorkersCreationTest, WithoutTokenOrFarmNothingIsSent) {
  struct Case {
    std::optional<QString> token, farm;
    const char* missing;
  };
  // Copied before the loop, which overwrites both settings in every round.
  const QString token = *settings.hiveKey;
  const QString farm = *settings.farmId;
  // Unset, empty and blank values all count as missing: two spaces for the farm id give the same
  // message as none. When both are missing, one message names both.
  for (const Case& c : {Case{std::nullopt, farm, "the HiveOS API token is not set"},
                        Case{QString(""), farm, "the HiveOS API token is not set"},
                        Case{token, std::nullopt, "the farm id is not set"},
                        Case{token, QString("  "), "the farm id is not set"},
                        Case{std::nullopt, std::nullopt, "the HiveOS API token and the farm id are not set"}}) {
    SCOPED_TRACE(c.missing);
    settings.hiveKey = c.token;
    settings.farmId = c.farm;
    try {
      await(repository->fetchAndSaveWorkers());
      ADD_FAILURE() << "no failure";
    } catch (const HiveSettingsMissing& e) {
      EXPECT_EQ(e.message(), QStringLiteral("Saving error: ") + c.missing);
    }
  }
  EXPECT_TRUE(hiveRequests().empty()) << "no \"null\" ever reaches HiveOS";
  // The key itself must be absent; even an empty list would mean something had been written.
  EXPECT_FALSE(store->contains("workers_credentials"));
}

TEST_F(WorkersCreationTest, AFarmIdStaysOnePathSegment) {
  // Put into the path unescaped, this would end it at /farms/245871/workers/multi and push the
  // rest into the query, so the request would reach the creation path of farm 245871.
  settings.farmId = QStringLiteral("245871/workers/multi?x=../..");
  EXPECT_THROW(await(repository->fetchAndSaveWorkers()), AppException);
  const auto seen = hiveRequests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].status, 404) << "an unknown farm, not another path";
  EXPECT_FALSE(store->contains("workers_credentials"));
}

// The binding is saved while the creation still waits for its answer. The creation must append to
// the list as it stands when it saves; writing back a copy read before the request would lose
// rentedServer "55".
TEST_F(WorkersCreationTest, ABindingMadeWhileHiveAnswersSurvives) {
  await(repository->appendCredentials({{"1", "a", "pa", ""}}));
  sim::FaultRule slow;
  slow.path = multiPath();
  slow.delayMs = 600;
  market.market().faults().add(slow);
  // A QCoro task starts running when it is called, not when it is awaited, so the creation is
  // already under way during the next line.
  QCoro::Task<ActionOutcome> creating = repository->fetchAndSaveWorkers();
  await(repository->rentedServerIdToCredential({{{"rigId", "1"}, {"rentedServer", "55"}}}));
  // QCoro tasks can be moved but not copied.
  await(std::move(creating));
  const auto list = repository->getSavedCredentials();
  ASSERT_EQ(list.size(), 11);
  EXPECT_EQ(list[0].rentedServer, "55");
  EXPECT_EQ(list[0].password, "pa");
}

// Both creations are under way before either is awaited. Each must add to what the other stored,
// or the later save would leave only ten.
TEST_F(WorkersCreationTest, TwoPressesAtOnceAppendTwenty) {
  sim::FaultRule slow;
  slow.path = multiPath();
  slow.delayMs = 300;
  market.market().faults().add(slow);
  QCoro::Task<ActionOutcome> first = repository->fetchAndSaveWorkers();
  QCoro::Task<ActionOutcome> second = repository->fetchAndSaveWorkers();
  await(std::move(first));
  await(std::move(second));
  const auto list = repository->getSavedCredentials();
  ASSERT_EQ(list.size(), 20);
  QSet<QString> ids;
  for (const auto& c : list) {
    ids.insert(c.id);
    EXPECT_FALSE(c.password.isEmpty()) << c.id.toStdString();
  }
  // Twenty entries could still be one batch stored twice; twenty different ids rule that out.
  EXPECT_EQ(ids.size(), 20);
}

}  // namespace
