// brimvale-cli as a script runs it: the built executable against the demo marketplace, with a
// sign-in stored the way the desktop client stores it (a preferences folder of its own and the
// real keyring). Its output, the orders it places, what it refuses and its exit codes.
#include "shell/startup.h"
#include "domain/columns/server_columns.h"
#include "support/demo_market_harness.h"
#include "support/qt_wait.h"
#include "support/test_peer.h"

#include "infrastructure/storage/credential_origins.h"
#include "infrastructure/storage/preferences_store.h"
#include "infrastructure/storage/secret_vault.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <map>
#include <set>
#include <tuple>
#include <string>
#include <vector>

using namespace demo_market_test;
using test_support::await;

namespace {

// Without BRIMVALE_BIN_DIR the path is relative, build/bin/brimvale-cli, and so depends on the
// folder the tests are started in.
QString cliProgram() {
  const QString dir = qEnvironmentVariable("BRIMVALE_BIN_DIR");
  return (dir.isEmpty() ? QStringLiteral("build/bin") : dir) + QStringLiteral("/brimvale-cli");
}

// What one run of the program left behind. A code of -1 stands for no ordinary exit: the program
// did not start, ran out of time or crashed. The tests expect codes from 0 to 5, so such a run
// fails its code check.
struct CliRun {
  int code = -1;
  QString out;
  QString err;
  QStringList lines() const { return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
};

// GoogleTest builds the fixture anew for each test, so each has its own Harness and an empty
// preferences folder. SetUp() signs in at the marketplace only; the program knows nothing of it
// until a test calls signIn(), which is how the case without a sign-in is made.
class CliDemoMarketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(config.isValid());
    token = market.signIn();
  }

  // Stores the sign-in (and the API key) as the desktop client does after signing in at `url`
  // (the demo marketplace by default).
  void signIn(const QString& url = {}) {
    // The token is written together with the address it belongs to. The same token can thus be
    // stored as if it came from elsewhere, which the tests use to reach an address where nobody
    // listens with a sign-in that fits it.
    const Endpoints at = Endpoints::forMarketUrl(url.isEmpty() ? QString::fromStdString(market.url()) : url);
    auto vault = std::make_shared<SecretVault>(keychainServiceFor(config.path(), QString()));
    auto store = await(PreferencesStore::open(config.path(), vault));
    await(credential_origins::write(*store, credential_origins::kSignInToken, QString::fromStdString(token), at));
    await(credential_origins::write(*store, credential_origins::kMarketApiKey,
                                    QString::fromStdString(market.market().settings().plain.apiKey), at));
  }

  // Counts the recorded requests for exactly this path since the marketplace was set up. The
  // tests' own calls through market.web() are made to the same marketplace, so a check for 0
  // belongs on a path the test has not asked for itself.
  std::size_t requestsTo(const std::string& path) {
    std::size_t n = 0;
    for (const auto& seen : market.market().requests().entries()) n += seen.path == path;
    return n;
  }
  void addFault(sim::FaultRule rule) { market.market().faults().add(std::move(rule)); }

  // Runs the program to its end and collects both streams. The address and the folder are passed
  // as options on each run, and the two variables are taken out of the environment, so a value set
  // on the developer's machine cannot reach the program.
  CliRun cli(QStringList args, const QString& url = {}) {
    args << QStringLiteral("--market-url") << (url.isEmpty() ? QString::fromStdString(market.url()) : url)
         << QStringLiteral("--config-dir") << config.path();
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("BRIMVALE_MARKET_URL"));
    env.remove(QStringLiteral("BRIMVALE_CONFIG_DIR"));
    process.setProcessEnvironment(env);
    process.start(cliProgram(), args);
    CliRun run;
    // After two minutes the program is killed and waited for, so that QProcess is not destroyed
    // while its child still runs. The run then keeps its code of -1 and empty output.
    if (!process.waitForFinished(120000)) {
      process.kill();
      process.waitForFinished();
      return run;
    }
    // exitCode() means something only after a normal exit; a crash is turned into -1 so that it
    // cannot pass for an expected code.
    run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
  }

  // Servers someone else owns, free, rentable in the marketplace coin, cheapest first.
  std::vector<std::int64_t> rentableServers() {
    // The marketplace is asked directly, not through the program, so what the tests expect does
    // not rest on the code they check.
    const Reply reply = market.web("/webapi/marketplace/servers", token);
    std::set<std::int64_t> mine;
    for (const auto& id : reply.at("my_servers").as_array()) mine.insert(id.as_int64());
    std::vector<std::pair<double, std::int64_t>> found;
    for (const auto& item : reply.at("all_servers").as_array()) {
      const json::object& s = item.as_object();
      const std::int64_t id = s.at("id").as_int64();
      const json::value* rented = s.if_contains("rented");
      const json::value* coins = s.if_contains("allowed_coins");
      // A server without a `rented` or `allowed_coins` field is left out rather than guessed at.
      // The null checks stand before the uses of the same pointers, so their order matters.
      if (mine.count(id) || !rented || rented->as_bool() || !coins || s.at("mrl").to_number<double>() <= 0) continue;
      bool ormix = false;
      for (const auto& coin : coins->as_array()) ormix = ormix || coin == "ORMIX-Blockchain";
      const json::value* price = s.at("price").as_object().at("on_demand").as_object().if_contains("ORMIX-Blockchain");
      if (ormix && price && price->to_number<double>() > 0) found.emplace_back(price->to_number<double>(), id);
    }
    // Pairs compare by price first and then by id, so servers at the same price come out in a
    // fixed order and at(0) names the same one for the same reply.
    std::sort(found.begin(), found.end());
    std::vector<std::int64_t> ids;
    for (const auto& entry : found) ids.push_back(entry.second);
    return ids;
  }

  // Gives one entry per order, not one per server: a server ordered twice appears twice, which is
  // why the tests count an id and compare with 1 instead of only looking for it.
  std::vector<std::int64_t> orderedServers() {
    std::vector<std::int64_t> servers;
    const Reply reply = market.web("/webapi/marketplace/orders", token);
    for (const auto& order : reply.at("orders").as_array()) servers.push_back(order.at("si").as_int64());
    return servers;
  }

  Harness market;
  std::string token;
  QTemporaryDir config;
};

TEST_F(CliDemoMarketTest, ServersAsJsonLinesFilteredSortedAndLimited) {
  signIn();
  // The minus asks for descending order. It is joined to its option with an equals sign, as a
  // separate word starting with a dash could be taken for another option.
  const CliRun run = cli({"servers", "--json", "--where", "gpuram>=8 on_demand_ormix_usd>0", "--sort=-gpuram", "--limit", "5"});
  ASSERT_EQ(run.code, 0) << run.err.toStdString();
  const QStringList lines = run.lines();
  ASSERT_EQ(lines.size(), 5) << run.out.toStdString();
  std::vector<std::string> fields;
  for (const GridColumn& column : server_columns::all()) fields.push_back(column.field.toStdString());
  // Starts above any real amount of memory, so the first row passes. From then on each row may
  // equal the one before but not exceed it: 24, 24, 16 passes and 16, 24 fails.
  double previous = 1e300;
  for (const QString& line : lines) {
    const json::value row = json::parse(line.toStdString());
    std::vector<std::string> keys;
    for (const auto& member : row.as_object()) keys.emplace_back(member.key());
    // Boost.JSON keeps the members of a parsed object in the order of the text, so this compares
    // the order of the fields as well as their names with the column catalogue.
    EXPECT_EQ(keys, fields);
    const double gpuram = row.at("gpuram").to_number<double>();
    EXPECT_GE(gpuram, 8);
    EXPECT_GT(row.at("on_demand_ormix_usd").to_number<double>(), 0);
    EXPECT_LE(gpuram, previous);
    previous = gpuram;
  }
}

TEST_F(CliDemoMarketTest, ServersAsAnAlignedTable) {
  signIn();
  const CliRun run = cli({"servers", "--limit", "3", "--sort", "rig_id"});
  ASSERT_EQ(run.code, 0) << run.err.toStdString();
  const QStringList lines = run.lines();
  // Three rows and the header line. The header is compared after simplified(), which folds the
  // padding between columns into single spaces, so the widths may change with the data.
  ASSERT_EQ(lines.size(), 4) << run.out.toStdString();
  EXPECT_TRUE(lines[0].simplified().startsWith(QStringLiteral("rig_id rented mining owner_id"))) << lines[0].toStdString();
  // Numbers right-aligned under their header.
  const qsizetype end = lines[0].indexOf(QStringLiteral("rig_id")) + 6;
  // `end` is just past the header word: found at 0, it gives 6, and the character looked at is
  // number 5, under the last letter. A short id aligned to the left would leave a blank there.
  for (int i = 1; i < lines.size(); ++i) EXPECT_TRUE(lines[i].at(end - 1).isDigit()) << lines[i].toStdString();
}

// The four rents below build on each other. The first takes server `first` and sets
// `ordersBefore`; the later ones must leave that count as it is. `second` has to stay free to the
// end, so that its last refusal can only be about the image.
TEST_F(CliDemoMarketTest, RentPlacesARealOrderAndTheCapRefusesAnother) {
  signIn();
  const std::vector<std::int64_t> servers = rentableServers();
  ASSERT_GE(servers.size(), 2u);
  const QString first = QString::number(servers[0]);
  const QString second = QString::number(servers[1]);
  const QString secrets = QDir(config.path()).filePath(QStringLiteral("first.secrets"));

  // The cap is far above any price here, so this run goes through the cap check and passes it,
  // where leaving the option out would not test it.
  const CliRun placed = cli({"rent", first, "--image", "ormixlabs/jupyter:ubuntu24.04-v2", "--currency", "ORMIX-Blockchain",
                          "--max-total", "1000000", "--secrets-file", secrets});
  ASSERT_EQ(placed.code, 0) << placed.err.toStdString();
  EXPECT_TRUE(placed.out.contains(QStringLiteral("ordered server ") + first)) << placed.out.toStdString();
  std::vector<std::int64_t> ordered = orderedServers();
  EXPECT_EQ(std::count(ordered.begin(), ordered.end(), servers[0]), 1);
  const std::size_t ordersBefore = ordered.size();
  // The same order is looked up through the program as well: `si` is the server's id in an order,
  // so the filter must leave exactly one line.
  const CliRun orders = cli({"orders", "--json", "--where", "si=" + first});
  ASSERT_EQ(orders.code, 0) << orders.err.toStdString();
  EXPECT_EQ(orders.lines().size(), 1) << orders.out.toStdString();
  // The generated passwords are in the file, readable by the renter only, and nowhere in the output.
  QFile file(secrets);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // Only the bits for group and others are picked out of the permissions, and none of them may be
  // set. The owner's own bits are left open.
  EXPECT_EQ(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther),
            QFileDevice::Permissions());
  const QStringList entries = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_EQ(entries.size(), 2);
  for (const QString& entry : entries) {
    // Takes everything after the first equals sign, so a password that holds one itself is still
    // compared whole.
    const QString password = entry.section(QLatin1Char('='), 1);
    EXPECT_EQ(password.size(), 18);
    EXPECT_FALSE(placed.out.contains(password) || placed.err.contains(password));
  }

  // A cap below what the server costs now: nothing is sent, and no secrets file is left.
  const QString unused = QDir(config.path()).filePath(QStringLiteral("second.secrets"));
  const CliRun refused = cli({"rent", second, "--image", "ormixlabs/jupyter:ubuntu24.04-v2", "--currency", "ORMIX-Blockchain",
                           "--max-total", "0.000001", "--secrets-file", unused});
  EXPECT_EQ(refused.code, 3) << refused.err.toStdString();
  // The cap was given as --max-total, yet the refusal is expected to speak of --max-usd-per-day,
  // the name the usage case further down looks for too.
  EXPECT_TRUE(refused.err.contains(QStringLiteral("--max-usd-per-day"))) << refused.err.toStdString();
  EXPECT_FALSE(QFile::exists(unused));
  ordered = orderedServers();
  EXPECT_EQ(std::count(ordered.begin(), ordered.end(), servers[1]), 0);
  // The count for `second` shows that this server was not ordered; the unchanged total shows that
  // no other was ordered in its place.
  EXPECT_EQ(ordered.size(), ordersBefore);

  // Renting it again: the marketplace says it is rented by this account already, which the
  // orders confirm; this run's passwords belong to nothing and are not kept.
  const QString again = QDir(config.path()).filePath(QStringLiteral("again.secrets"));
  const CliRun repeat = cli({"rent", first, "--image", "ormixlabs/jupyter:ubuntu24.04-v2", "--currency", "ORMIX-Blockchain",
                             "--secrets-file", again});
  // The wanted state already holds, so the repeat ends with 0, like a rent that worked. A script
  // may therefore run the same line twice without treating the second as a failure.
  EXPECT_EQ(repeat.code, 0) << repeat.err.toStdString();
  EXPECT_TRUE(repeat.out.contains(QStringLiteral("rented by you already: order "))) << repeat.out.toStdString();
  EXPECT_FALSE(QFile::exists(again));
  EXPECT_EQ(orderedServers().size(), ordersBefore);

  // A plain refusal of the marketplace is a refusal.
  const QString refusedSecrets = QDir(config.path()).filePath(QStringLiteral("refused.secrets"));
  const CliRun refusedImage = cli({"rent", second, "--image", "ormixlabs/not-an-image", "--currency", "ORMIX-Blockchain",
                                   "--secrets-file", refusedSecrets});
  EXPECT_EQ(refusedImage.code, 3) << refusedImage.err.toStdString();
  EXPECT_TRUE(refusedImage.err.contains(QStringLiteral("Unknown image"))) << refusedImage.err.toStdString();
  EXPECT_FALSE(QFile::exists(refusedSecrets)) << "the passwords of an order refused belong to nothing";
}

// The hard case for a rent: the order exists, but the program never hears so. It must not send the
// order again, which could pay twice; it has to look through the orders, find its own and name it.
// The passwords must survive, as the running order was made with them.
TEST_F(CliDemoMarketTest, ARentWhoseAnswerIsLostIsPlacedOnceNamedAndItsPasswordsKept) {
  signIn();
  const QString server = QString::number(rentableServers().at(0));
  sim::FaultRule lost;
  lost.path = "/webapi/create_order";
  // The marketplace carries out the request and then drops the connection without a reply. To the
  // program this looks the same as a request that never arrived.
  lost.dropAfterActing = true;
  addFault(lost);
  const QString secrets = QDir(config.path()).filePath(QStringLiteral("lost.secrets"));
  const CliRun run = cli({"rent", server, "--image", "ormixlabs/jupyter:ubuntu24.04-v2", "--currency", "ORMIX-Blockchain",
                          "--secrets-file", secrets});
  EXPECT_EQ(requestsTo("/webapi/create_order"), 1u) << "the order was sent again";
  ASSERT_EQ(run.code, 0) << run.err.toStdString();
  const Reply orders = market.web("/webapi/marketplace/orders", token);
  std::int64_t placed = 0;
  for (const auto& order : orders.at("orders").as_array())
    if (QString::number(order.at("si").as_int64()) == server) placed = order.at("id").as_int64();
  // `placed` is the id the marketplace itself gave the order; it stays 0 when no order for the
  // server exists, and the check on the printed id would then mean nothing.
  ASSERT_NE(placed, 0);
  EXPECT_TRUE(run.out.contains(QStringLiteral("order %1").arg(placed))) << run.out.toStdString();
  EXPECT_TRUE(run.err.contains(QStringLiteral("may have placed the order; checking"))) << run.err.toStdString();
  EXPECT_TRUE(QFile::exists(secrets)) << "the passwords of a running order are gone";
}

// As above, but the look through the orders fails too. The program can then claim neither success
// nor refusal: it ends with 5, the code its help calls outcome unknown, and keeps the secrets file
// because an order may be running with those passwords.
TEST_F(CliDemoMarketTest, ARentWhoseAnswerIsLostAndWhoseOrdersCannotBeReadIsUnknown) {
  signIn();
  const QString server = QString::number(rentableServers().at(0));
  sim::FaultRule lost;
  lost.path = "/webapi/create_order";
  lost.dropAfterActing = true;
  addFault(lost);
  sim::FaultRule unreadable;
  unreadable.path = "/webapi/marketplace/orders";
  unreadable.status = 503;
  unreadable.body = R"({"error":"try later"})";
  // Keeps the 503 in force for the whole run, so that asking for the orders again does not help.
  unreadable.remaining = -1;
  addFault(unreadable);
  const QString secrets = QDir(config.path()).filePath(QStringLiteral("unknown.secrets"));
  const CliRun run = cli({"rent", server, "--image", "ormixlabs/jupyter:ubuntu24.04-v2", "--currency", "ORMIX-Blockchain",
                          "--secrets-file", secrets});
  EXPECT_EQ(run.code, 5) << run.err.toStdString();
  EXPECT_TRUE(run.err.contains(QStringLiteral("is not known"))) << run.err.toStdString();
  EXPECT_TRUE(QFile::exists(secrets));
  // Not knowing the outcome is no reason to try again: a single order request is the limit here as
  // well.
  EXPECT_EQ(requestsTo("/webapi/create_order"), 1u);
}

// A cap can only be checked against a known cost. Without a price there is nothing to compare, and
// with a coin rate of 0 any price would come to 0 dollars and slip under any cap. Both must end in
// a refusal before an order is sent.
TEST_F(CliDemoMarketTest, ACapIsNeverHeldToAPriceThatIsMissingOrToARateOfZero) {
  signIn();
  const std::int64_t server = rentableServers().at(0);
  // Both replies are fetched before any fault is set, and the cases serve changed copies of them.
  // Apart from the one altered value the program therefore sees the marketplace's real data.
  const Reply servers = market.web("/webapi/marketplace/servers", token);
  const Reply prices = market.web("/webapi/coins/usd/prices", token);
  // The servers reply without this server's on-demand price in the marketplace coin.
  json::value withoutPrice = servers.json;
  for (auto& item : withoutPrice.as_object()["all_servers"].as_array())
    if (item.as_object().at("id").as_int64() == server)
      item.as_object()["price"].as_object()["on_demand"].as_object().erase("ORMIX-Blockchain");
  json::value zeroRate = prices.json;
  zeroRate.as_object()["coin_prices_in_usd"].as_object()["ORMIX-Blockchain"] = 0;
  struct Case {
    const char* name;
    std::string path;
    json::value reply;
    QString says;
  };
  const std::vector<Case> cases = {
      {"no price", "/webapi/marketplace/servers", withoutPrice, "lists no price"},
      {"a coin rate of 0", "/webapi/coins/usd/prices", zeroRate, "rate of ORMIX-Blockchain is not known"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rules from the case before would otherwise still answer: the reply without a price would
    // also be served while the coin rate is under test.
    market.market().faults().clear();
    sim::FaultRule rule;
    rule.path = c.path;
    rule.status = 200;
    rule.body = json::serialize(c.reply);
    rule.remaining = -1;
    addFault(rule);
    // Both ways of giving a cap are tried with a sum no real price here reaches. A refusal then
    // comes from the missing value and not from the cap being exceeded.
    for (const char* option : {"--max-total", "--max-usd-per-day"}) {
      const QString secrets = QDir(config.path()).filePath(QStringLiteral("capped%1.secrets").arg(option));
      const CliRun run = cli({"rent", QString::number(server), "--image", "ormixlabs/hiveos:0.4", "--currency", "ORMIX-Blockchain",
                              option, "1000000", "--secrets-file", secrets});
      EXPECT_EQ(run.code, 3) << option << ": " << run.err.toStdString();
      EXPECT_TRUE(run.err.contains(c.says)) << run.err.toStdString();
      EXPECT_FALSE(QFile::exists(secrets));
    }
    // The count runs from the start of the test, so after the second case it covers all four runs.
    EXPECT_EQ(requestsTo("/webapi/create_order"), 0u) << "nothing is sent";
  }
}

// The stored token belongs to the demo marketplace, and the program is pointed at another one. It
// has to compare the addresses before it connects: a refusal after the first request would come
// too late, as the token would have left already.
TEST_F(CliDemoMarketTest, ASignInOfOneMarketplaceIsNeverSentToAnother) {
  signIn();
  TestPeer other;
  // The other marketplace would answer the servers request properly. If the program did send it,
  // the run would not stop on a failed connection, which could hide what happened.
  other.script("/webapi/marketplace/servers", {200, R"({"status":"ok","all_servers":[],"my_servers":[]})"});
  for (const char* command : {"servers", "orders", "offers", "flashbid"}) {
    const CliRun run = cli({command}, other.baseUrl());
    EXPECT_EQ(run.code, 3) << command << ": " << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("for ") + other.baseUrl())) << command << ": " << run.err.toStdString();
  }
  const CliRun rent = cli({"rent", "1", "--image", "ormixlabs/hiveos:0.4", "--currency", "ORMIX-Blockchain", "--secrets-file",
                           QDir(config.path()).filePath(QStringLiteral("elsewhere.secrets"))},
                          other.baseUrl());
  EXPECT_EQ(rent.code, 3) << rent.err.toStdString();
  // The decisive check, made after the four listings and the rent: not one request arrived. The
  // exit codes alone would not show this.
  EXPECT_EQ(other.requestCount(), 0u) << "a request went to the other marketplace";
  // Back at its own marketplace, the sign-in works as before.
  EXPECT_EQ(cli({"orders", "--limit", "1"}).code, 0);
}

// A refusal is the marketplace's own text: one holding terminal escapes (erase the line, back to
// its start) cannot print a fake success; the escapes are shown instead.
TEST_F(CliDemoMarketTest, ARefusalCannotSteerTheTerminal) {
  signIn();
  const std::vector<std::int64_t> servers = rentableServers();
  ASSERT_FALSE(servers.empty());
  const QString rig = QString::number(servers[0]);
  sim::FaultRule fault;
  fault.path = "/webapi/create_order";
  fault.status = 200;
  // In the raw strings the backslash sequences are plain text; they become real characters only
  // when the program parses the JSON. The message then holds escape, carriage return, the
  // one-character control sequence introducer U+009B and the right-to-left override U+202E.
  fault.body = R"({"error":"\u001b[2K\rordered server )" + rig.toStdString() + R"(\u009b1A\u202e","status":"failed"})";
  market.market().faults().add(fault);
  const CliRun refused = cli({"rent", rig, "--image", "ormixlabs/jupyter:ubuntu24.04-v2", "--currency", "ORMIX-Blockchain",
                             "--secrets-file", QDir(config.path()).filePath(QStringLiteral("refused.secrets"))});
  EXPECT_EQ(refused.code, 3) << refused.err.toStdString();
  EXPECT_TRUE(refused.out.isEmpty()) << refused.out.toStdString();
  EXPECT_TRUE(refused.err.contains(QStringLiteral("brimvale-cli: \\x1B[2K\\x0Dordered server ") + rig + QStringLiteral("\\x9B1A\\u202E\n")))
      << refused.err.toStdString();
  // Looks for the raw characters as well, since the written-out form could be printed next to
  // them.
  for (const QChar c : {QChar(0x1b), QChar(u'\r'), QChar(0x9b), QChar(0x202e)}) EXPECT_FALSE(refused.err.contains(c)) << int(c.unicode());
}

TEST_F(CliDemoMarketTest, EveryListingCommandAnswersWithItsGridsColumns) {
  signIn();
  // Each command is paired with the first three columns of its grid. Only the start of the header
  // line is compared, so columns added further right do not break the test.
  const std::vector<std::pair<QString, QString>> commands = {
      {"orders", "id rig_name worker_link"}, {"flashbid", "rig_id min_bid cur_bid"}, {"offers", "offer_number id type"},
      {"workers", "id name rentedServer"}};
  for (const auto& [command, header] : commands) {
    const CliRun run = cli({command, "--limit", "2"});
    EXPECT_EQ(run.code, 0) << command.toStdString() << ": " << run.err.toStdString();
    EXPECT_TRUE(run.out.section(QLatin1Char('\n'), 0, 0).simplified().startsWith(header))
        << command.toStdString() << ": " << run.out.toStdString();
  }
  // Workers' passwords stay out of the output unless asked for.
  EXPECT_FALSE(cli({"workers"}).out.contains(QStringLiteral("password")));
  // The counterpart of the check above: it shows that the word does appear when asked for, so its
  // absence there is not just a column of another name.
  EXPECT_TRUE(cli({"workers", "--show-passwords"}).out.contains(QStringLiteral("password")));
}

// Scripts act on these codes: 2 for a command line that makes no sense, 3 for a refusal and 4 for
// a marketplace that cannot be reached. Each case also looks for a word of the message, so that
// the right code for the wrong reason does not pass.
TEST_F(CliDemoMarketTest, ExitCodesTellUsageRefusalAndTransportApart) {
  int deadPort = 0;
  {
    // The peer is opened only to get a port number that was free a moment ago. It is gone at the
    // end of the block, so connecting to that port fails.
    TestPeer gone;
    deadPort = gone.port();
  }
  const QString dead = QStringLiteral("http://127.0.0.1:%1").arg(deadPort);
  // `signedIn` says whether a sign-in must be stored before the run; an empty `url` means the demo
  // marketplace.
  struct Case {
    const char* what;
    QStringList args;
    bool signedIn;
    QString url;
    int code;
    QString mentions;
  };
  // The order of the cases matters. The one without a sign-in needs the folder still empty, and
  // the one signed in elsewhere needs the sign-in stored for the demo marketplace, so it stands
  // before those that store it again for the dead address.
  const std::vector<Case> cases = {
      {"no sign-in stored", {"servers"}, false, {}, 3, "not signed in"},
      {"unknown command", {"rigs"}, true, {}, 2, "unknown command"},
      {"unknown option", {"servers", "--colour"}, true, {}, 2, "colour"},
      {"unknown field", {"servers", "--where", "gpu_ram>=24"}, true, {}, 2, "gpuram"},
      {"bad limit", {"servers", "--limit", "many"}, true, {}, 2, "--limit"},
      {"rent option on a listing", {"servers", "--max-total", "5"}, true, {}, 2, "--max-usd-per-day"},
      {"passwords would be lost", {"rent", "1", "--image", "ormixlabs/torch:2.0.1", "--currency", "ORMIX-Blockchain"}, true, {}, 2,
       "--secrets-file"},
      {"bad marketplace address", {"servers"}, true, "ftp://example", 2, "--market-url"},
      {"signed in elsewhere", {"servers"}, true, dead, 3, "not signed in for " + dead},
      {"nobody listening", {"servers"}, true, dead, 4, "Failed to fetch servers"},
      {"nobody listening, orders", {"orders", "--json"}, true, dead, 4, "Failed to fetch orders"},
  };
  bool stored = false;
  for (const Case& c : cases) {
    // Stores the sign-in once, at the first case that needs it. Nothing removes it again, which is
    // why a case without one cannot follow.
    if (c.signedIn && !stored) {
      signIn();
      stored = true;
    }
    // Signed in at the address that is not listening: then the request is made, and fails.
    if (QString(c.what).startsWith(QStringLiteral("nobody listening"))) signIn(dead);
    ASSERT_EQ(stored, c.signedIn) << "cases without sign-in come first";
    const CliRun run = cli(c.args, c.url);
    EXPECT_EQ(run.code, c.code) << c.what << ": " << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(c.mentions)) << c.what << ": " << run.err.toStdString();
    // Errors go to the error stream only, so a script that reads the output never takes a message
    // for data.
    EXPECT_TRUE(run.out.isEmpty()) << c.what;
  }
}

// Looks for words, not for the whole text, so the help may be reworded freely as long as these
// stay in it.
TEST_F(CliDemoMarketTest, HelpListsEveryCommandAndOption) {
  const CliRun run = cli({"--help"});
  ASSERT_EQ(run.code, 0);
  for (const char* word : {"servers", "orders", "flashbid", "offers", "workers", "rent RIG", "--json", "--where", "--sort",
                           "--limit", "--image", "--currency", "--spot", "--max-total", "--max-usd-per-day", "--secrets-file",
                           "--market-url", "--config-dir", "Exit codes", "5 outcome unknown", "until you cancel it"})
    EXPECT_TRUE(run.out.contains(QLatin1String(word))) << word;
}

// A free server of the servers reply as the picking rules see it: free, someone else's, taking
// rentals, in the marketplace coin, with an on-demand price there.
struct Candidate {
  std::int64_t id = 0;
  double price = 0;
  double rating = -1;  // none: below any
  int gpus = 0;
  double gpuram = 0;
};

// Works out from the raw reply which servers may be rented, apart from the program's own picking
// code. The result keeps the order of the reply and is not sorted, so its first entries are not
// the cheapest.
std::vector<Candidate> candidatesIn(const json::value& reply) {
  std::set<std::int64_t> mine;
  for (const auto& id : reply.at("my_servers").as_array()) mine.insert(id.as_int64());
  std::vector<Candidate> found;
  for (const auto& item : reply.at("all_servers").as_array()) {
    const json::object& s = item.as_object();
    const std::int64_t id = s.at("id").as_int64();
    const json::value* rented = s.if_contains("rented");
    if (mine.count(id) || !rented || rented->as_bool() || s.at("mrl").to_number<double>() <= 0) continue;
    // A server that lists no coins takes none.
    const json::value* coins = s.if_contains("allowed_coins");
    bool ormix = false;
    if (coins)
      for (const auto& coin : coins->as_array()) ormix = ormix || coin == "ORMIX-Blockchain";
    if (!ormix) continue;
    const json::value* price = s.at("price").as_object().at("on_demand").as_object().if_contains("ORMIX-Blockchain");
    if (!price || price->to_number<double>() <= 0) continue;
    Candidate c;
    c.id = id;
    c.price = price->to_number<double>();
    // A server without a rating keeps -1 and so ranks behind one rated 0 at the same price.
    if (const json::value* rating = s.if_contains("rating")) c.rating = rating->at("avg").to_number<double>();
    const std::string gpu(s.at("specs").at("gpu").as_string());
    // The text begins with the number of GPUs before an x: from a text starting with 8x, the part
    // 8 is cut out and read as a number. Text that does not start with a number throws and fails
    // the test.
    c.gpus = std::stoi(gpu.substr(0, gpu.find('x')));
    c.gpuram = s.at("specs").at("gpuram").to_number<double>();
    found.push_back(c);
  }
  return found;
}

// The lowest price, then the higher rating, then the lower id.
std::int64_t cheapestOf(std::vector<Candidate> candidates) {
  // 0 stands for no server, the same meaning it has in the `picked` field of the cases below.
  if (candidates.empty()) return 0;
  return std::min_element(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
           // The rating is negated so that one ascending comparison covers all three rules: at the
           // same price -4.9 is less than -3.1, so the higher rating comes first, and the id
           // decides only when both are equal.
           return std::tuple(a.price, -a.rating, a.id) < std::tuple(b.price, -b.rating, b.id);
         })->id;
}

// Gives the servers reply's entry of a server to change.
json::object& serverIn(json::value& reply, std::int64_t id) {
  // The reference points into `reply`, so changes made through it land in the reply that is served
  // later. An unknown id throws, as a case with an unchanged reply would test nothing.
  for (auto& item : reply.as_object()["all_servers"].as_array())
    if (item.as_object().at("id").as_int64() == id) return item.as_object();
  throw std::runtime_error("no server " + std::to_string(id));
}

// Expected picks are worked out here from the marketplace's reply and compared with what the
// program prints. Some cases serve an altered reply to force a tie or to offer servers that may
// not be rented; the others use the marketplace's own.
TEST_F(CliDemoMarketTest, RentTheCheapestPicksByPriceThenRatingThenIdAndHoldsToTheRentRules) {
  signIn();
  const json::value reply = market.web("/webapi/marketplace/servers", token).json;
  const std::vector<Candidate> all = candidatesIn(reply);
  ASSERT_GE(all.size(), 4u);
  std::vector<Candidate> big;
  for (const Candidate& c : all)
    if (c.gpuram >= 16) big.push_back(c);
  std::map<int, std::vector<Candidate>> byGpus;
  for (const Candidate& c : all) byGpus[c.gpus].push_back(c);
  // Takes the number of GPUs that the most candidates share, so that the choice among them is a
  // real one. The names refer to an entry of `byGpus`, which must stay unchanged while they are
  // used.
  const auto& [gpus, withGpus] = *std::max_element(byGpus.begin(), byGpus.end(),
                                                    [](const auto& a, const auto& b) { return a.second.size() < b.second.size(); });
  ASSERT_FALSE(big.empty());

  // Three free servers made the cheapest of all at one price: A rated lowest, B and C alike.
  std::vector<Candidate> three(all.begin(), all.begin() + 3);
  // Sorting by id gives the three fixed roles: A has the lowest id and C the highest, which the
  // tie cases rely on.
  std::sort(three.begin(), three.end(), [](const Candidate& a, const Candidate& b) { return a.id < b.id; });
  // Gives the three servers the same low price and a rating each, in a copy of the reply. Ratings
  // 3.0, 3.1, 4.9 must pick C although its id is highest; 3.0, 4.5, 4.5 must pick B, since A loses
  // on rating and C on id.
  const auto tie = [&](double ratingA, double ratingB, double ratingC) {
    json::value changed = reply;
    const double ratings[] = {ratingA, ratingB, ratingC};
    for (int i = 0; i < 3; ++i) {
      json::object& s = serverIn(changed, three[i].id);
      s["price"].as_object()["on_demand"].as_object()["ORMIX-Blockchain"] = 0.01;
      s["rating"] = json::object{{"avg", ratings[i]}, {"cnt", 7}};
    }
    return json::serialize(changed);
  };

  // Four servers made the cheapest of all, each of which the marketplace would refuse: one that
  // lists no coins, one rented, one taking no rentals, one of the renter's own.
  json::value unrentable = reply;
  std::vector<Candidate> rest(all.begin() + 4, all.end());
  // Each of the four breaks exactly one rule and costs 0.001. If the program missed one of these
  // rules, that server would look cheapest and be picked instead of the best of `rest`.
  for (int i = 0; i < 4; ++i) {
    json::object& s = serverIn(unrentable, all[i].id);
    s["price"].as_object()["on_demand"].as_object()["ORMIX-Blockchain"] = 0.001;
    if (i == 0) s.erase("allowed_coins");
    if (i == 1) s["rented"] = true;
    if (i == 2) s["mrl"] = 0;
    if (i == 3) unrentable.as_object()["my_servers"].as_array().emplace_back(all[i].id);
  }

  const QStringList jupyter = {"--image", "ormixlabs/jupyter:ubuntu24.04-v2", "--currency", "ORMIX-Blockchain"};
  struct Case {
    const char* name;
    QStringList args;
    std::string serversReply;  // served instead of the marketplace's own; empty: its own
    int code;
    std::int64_t picked;       // 0: none
    bool orders;               // whether an order reaches the marketplace
    QStringList says;          // in the output (both streams)
  };
  // Over the cap, a server is still picked and named before the refusal, so `picked` is set
  // although the code is 3. When nothing matches there is no pick at all, and `picked` is 0.
  const std::vector<Case> cases = {
      {"any free server with the GPUs asked for", {"--gpus", QString::number(gpus), "--dry-run"}, {}, 0, cheapestOf(withGpus),
       false, {QStringLiteral("with %1 GPU").arg(gpus), "dry run: nothing was sent"}},
      {"servers the marketplace would refuse are never picked", {"--dry-run"}, json::serialize(unrentable), 0, cheapestOf(rest),
       false, {"dry run: nothing was sent"}},
      {"a tie on price goes to the higher rating", {"--dry-run"}, tie(3.0, 3.1, 4.9), 0, three[2].id, false, {"rating 4.9"}},
      {"a tie on price and rating goes to the lower id", {"--dry-run"}, tie(3.0, 4.5, 4.5), 0, three[1].id, false, {"rating 4.5"}},
      {"over the cap", {"--where", "gpuram>=16", "--max-usd-per-day", "0.000001"}, {}, 3, cheapestOf(big), false,
       {"more than --max-usd-per-day", "no order was placed"}},
      {"nothing matches", {"--where", "gpuram>=100000 net_cc=DE", "--gpus", "3"}, {}, 3, 0, false,
       {"matches \"gpuram>=100000 net_cc=DE\" with 3 GPUs; no order was placed"}},
      // Last: the order it places takes the server off the market.
      {"the cheapest of a query", {"--where", "gpuram>=16", "--max-usd-per-day", "1000000"}, {}, 0, cheapestOf(big), true,
       {"the cheapest of " + QString::number(big.size()) + " free servers matching \"gpuram>=16\"", "ordered server"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    market.market().faults().clear();
    if (!c.serversReply.empty()) {
      sim::FaultRule rule;
      rule.path = "/webapi/marketplace/servers";
      rule.status = 200;
      rule.body = c.serversReply;
      rule.remaining = -1;
      addFault(rule);
    }
    // The request count runs through the whole test, so each case compares with the count from
    // just before its own run.
    const std::size_t ordersBefore = requestsTo("/webapi/create_order");
    const QString secrets = QDir(config.path()).filePath(QString::fromLatin1(c.name) + QStringLiteral(".secrets"));
    const CliRun run = cli(QStringList{"rent", "--cheapest"} + jupyter + c.args + QStringList{"--secrets-file", secrets});
    EXPECT_EQ(run.code, c.code) << run.out.toStdString() << run.err.toStdString();
    const QString both = run.out + run.err;
    for (const QString& text : c.says) EXPECT_TRUE(both.contains(text)) << text.toStdString() << " not in: " << both.toStdString();
    if (c.picked) {
      // The choice has to be the first thing printed, so the user sees which server was meant even
      // when the run then ends in a refusal.
      EXPECT_TRUE(run.out.startsWith(QStringLiteral("picked server %1: ").arg(c.picked))) << run.out.toStdString();
    } else {
      EXPECT_FALSE(both.contains(QStringLiteral("picked server"))) << both.toStdString();
    }
    EXPECT_EQ(requestsTo("/webapi/create_order") - ordersBefore, c.orders ? 1u : 0u);
    // A secrets file must exist exactly when an order was placed, which rules out files left by
    // dry runs and refusals.
    EXPECT_EQ(QFile::exists(secrets), c.orders) << "a secrets file without an order";
    if (c.orders) {
      const std::vector<std::int64_t> ordered = orderedServers();
      EXPECT_EQ(std::count(ordered.begin(), ordered.end(), c.picked), 1);
    }
  }
}

// A dry run shows the order request as it would be sent, with notes in place of the secrets. It
// has to keep back the password given by the user, the generated one and the sign-in token, and
// neither order anything nor write the secrets file.
TEST_F(CliDemoMarketTest, ADryRunShowsTheRequestWithoutItsPasswordsAndSendsNothing) {
  signIn();
  const QString rig = QString::number(rentableServers().at(0));
  const QString secrets = QDir(config.path()).filePath(QStringLiteral("dry.secrets"));
  const QString given = QStringLiteral("given-ssh-password-7781");
  for (const QStringList& server : {QStringList{"rent", rig}, QStringList{"rent", "--cheapest"}}) {
    SCOPED_TRACE(server.join(' ').toStdString());
    // The variable is set in the test's own process, from which cli() copies the environment for
    // the program. It is removed right after the run and before the first ASSERT, so a failure
    // that leaves the test early cannot pass it on to later tests.
    qputenv("BRIMVALE_SSH_PASSWORD", given.toUtf8());
    const CliRun run = cli(server + QStringList{"--image", "ormixlabs/jupyter:ubuntu24.04-v2", "--currency", "ORMIX-Blockchain",
                                                "--secrets-file", secrets, "--dry-run"});
    qunsetenv("BRIMVALE_SSH_PASSWORD");
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    // The request is the first output line with a brace in it. value(0) gives an empty string when
    // there is none, so the next check fails with the output shown instead of reading past the end
    // of the list.
    const QString body = run.lines().filter(QStringLiteral("{")).value(0);
    ASSERT_FALSE(body.isEmpty()) << run.out.toStdString();
    const json::value request = json::parse(body.toStdString());
    // The two notes differ by source: one password the program would make up, the other it took
    // from the named variable.
    EXPECT_EQ(request.at("env").at("JUPYTER_TOKEN"), "<generated>");
    EXPECT_EQ(request.at("env").at("SSH_PASSWORD"), "<from BRIMVALE_SSH_PASSWORD>");
    EXPECT_EQ(request.at("type"), "on-demand");
    EXPECT_TRUE(request.as_object().contains("required_price"));
    EXPECT_FALSE(request.as_object().contains("token")) << "the sign-in is not printed";
    EXPECT_FALSE((run.out + run.err).contains(given));
    EXPECT_FALSE((run.out + run.err).contains(QString::fromStdString(token)));
    EXPECT_TRUE(run.out.contains(QStringLiteral("/webapi/create_order"))) << run.out.toStdString();
    EXPECT_FALSE(QFile::exists(secrets));
  }
  // Covers both ways of naming the server, by id and by --cheapest.
  EXPECT_EQ(requestsTo("/webapi/create_order"), 0u);
}

// Each of these command lines contradicts itself, lacks something or names what does not exist.
// They must end with 2 on the command line alone: a sign-in is stored, so the program could make
// requests if it went on.
TEST_F(CliDemoMarketTest, RentByCriteriaRefusesAmbiguousOrIncompleteAsksBeforeAnyRequest) {
  signIn();
  const QStringList image = {"--image", "ormixlabs/hiveos:0.4", "--currency", "ORMIX-Blockchain"};
  struct Case {
    const char* what;
    QStringList args;
    QString mentions;
  };
  const std::vector<Case> cases = {
      {"a query without --cheapest", QStringList{"rent", "--where", "gpuram>=8"} + image, "--where needs --cheapest"},
      {"a rig id and --cheapest", QStringList{"rent", "12", "--cheapest"} + image, "not both"},
      {"--gpus without --cheapest", QStringList{"rent", "12", "--gpus", "2"} + image, "--gpus needs --cheapest"},
      {"no whole number of GPUs", QStringList{"rent", "--cheapest", "--gpus", "two"} + image, "--gpus takes"},
      {"an unknown field", QStringList{"rent", "--cheapest", "--where", "gpu_ram>=8"} + image, "gpuram"},
      {"--cheapest on a listing", {"servers", "--cheapest"}, "--cheapest does not go with servers"},
      {"--dry-run on a listing", {"orders", "--dry-run"}, "--dry-run does not go with orders"},
  };
  for (const Case& c : cases) {
    const CliRun run = cli(c.args);
    EXPECT_EQ(run.code, 2) << c.what << ": " << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(c.mentions)) << c.what << ": " << run.err.toStdString();
  }
  // Checked once for all the cases. This test never calls rentableServers(), whose own request for
  // the servers would be counted here.
  EXPECT_EQ(requestsTo("/webapi/marketplace/servers"), 0u);
  const CliRun help = cli({"--help"});
  for (const char* word : {"rent --cheapest", "--where", "--gpus", "--dry-run", "no free server matches --cheapest"})
    EXPECT_TRUE(help.out.contains(QLatin1String(word))) << word;
}

// The lists a shell's completion reads. No sign-in is stored in this test, so they have to work
// without one, and they are compared whole, order included.
TEST_F(CliDemoMarketTest, TheCompletionNamesComeFromTheCatalogues) {
  const CliRun fields = cli({"--list-fields", "servers"});
  ASSERT_EQ(fields.code, 0) << fields.err.toStdString();
  QStringList expected;
  for (const GridColumn& column : server_columns::all()) expected << column.field;
  EXPECT_EQ(fields.lines(), expected);
  EXPECT_EQ(cli({"--list-currencies"}).lines(), (QStringList{"ORMIX-Blockchain", "bitcoin"}));
  EXPECT_EQ(cli({"--list-commands"}).lines(), (QStringList{"servers", "orders", "flashbid", "offers", "workers", "rent"}));
  // A grid that does not exist is a usage error like an unknown command, not an empty list with
  // code 0.
  EXPECT_EQ(cli({"--list-fields", "rigs"}).code, 2);
  EXPECT_FALSE(cli({"--help"}).out.contains(QStringLiteral("--list-fields")));
}

}  // namespace
