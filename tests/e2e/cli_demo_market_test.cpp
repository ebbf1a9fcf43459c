// brimvale-cli as a script runs it: the built executable against the demo marketplace, with a
// sign-in stored the way the desktop client stores it (a preferences folder of its own and the
// real keyring). Its output, the orders it places, what it refuses and its exit codes.
#include "app/startup.h"
#include "presentation/screens/main_tab/server_columns.h"
#include "support/demo_market_harness.h"
#include "support/qt_wait.h"
#include "support/test_peer.h"

#include "infrastructure/services/preferences_store.h"
#include "infrastructure/services/secret_vault.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <set>
#include <string>
#include <vector>

using namespace demo_market_test;
using test_support::await;

namespace {

QString cliProgram() {
  const QString dir = qEnvironmentVariable("BRIMVALE_BIN_DIR");
  return (dir.isEmpty() ? QStringLiteral("build/bin") : dir) + QStringLiteral("/brimvale-cli");
}

struct CliRun {
  int code = -1;
  QString out;
  QString err;
  QStringList lines() const { return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
};

class CliDemoMarketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(config.isValid());
    token = market.signIn();
  }

  // Stores the sign-in (and the API key) as the desktop client does after signing in.
  void signIn() {
    auto vault = std::make_shared<SecretVault>(keychainServiceFor(config.path(), QString()));
    auto store = await(PreferencesStore::open(config.path(), vault));
    await(store->setString(QStringLiteral("auth_token"), QString::fromStdString(token)));
    await(store->setString(QStringLiteral("userAuthKey"), QString::fromStdString(market.market().settings().plain.apiKey)));
  }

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
    if (!process.waitForFinished(120000)) {
      process.kill();
      process.waitForFinished();
      return run;
    }
    run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
  }

  // Servers someone else owns, free, rentable in the marketplace coin, cheapest first.
  std::vector<std::int64_t> rentableServers() {
    const Reply reply = market.web("/webapi/marketplace/servers", token);
    std::set<std::int64_t> mine;
    for (const auto& id : reply.at("my_servers").as_array()) mine.insert(id.as_int64());
    std::vector<std::pair<double, std::int64_t>> found;
    for (const auto& item : reply.at("all_servers").as_array()) {
      const json::object& s = item.as_object();
      const std::int64_t id = s.at("id").as_int64();
      const json::value* rented = s.if_contains("rented");
      const json::value* coins = s.if_contains("allowed_coins");
      if (mine.count(id) || !rented || rented->as_bool() || !coins || s.at("mrl").to_number<double>() <= 0) continue;
      bool ormix = false;
      for (const auto& coin : coins->as_array()) ormix = ormix || coin == "ORMIX-Blockchain";
      const json::value* price = s.at("price").as_object().at("on_demand").as_object().if_contains("ORMIX-Blockchain");
      if (ormix && price && price->to_number<double>() > 0) found.emplace_back(price->to_number<double>(), id);
    }
    std::sort(found.begin(), found.end());
    std::vector<std::int64_t> ids;
    for (const auto& entry : found) ids.push_back(entry.second);
    return ids;
  }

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
  const CliRun run = cli({"servers", "--json", "--where", "gpuram>=8 on_demand_ormix_usd>0", "--sort=-gpuram", "--limit", "5"});
  ASSERT_EQ(run.code, 0) << run.err.toStdString();
  const QStringList lines = run.lines();
  ASSERT_EQ(lines.size(), 5) << run.out.toStdString();
  std::vector<std::string> fields;
  for (const GridColumn& column : server_columns::all()) fields.push_back(column.field.toStdString());
  double previous = 1e300;
  for (const QString& line : lines) {
    const json::value row = json::parse(line.toStdString());
    std::vector<std::string> keys;
    for (const auto& member : row.as_object()) keys.emplace_back(member.key());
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
  ASSERT_EQ(lines.size(), 4) << run.out.toStdString();
  EXPECT_TRUE(lines[0].simplified().startsWith(QStringLiteral("rig_id rented mining owner_id"))) << lines[0].toStdString();
  // Numbers right-aligned under their header.
  const qsizetype end = lines[0].indexOf(QStringLiteral("rig_id")) + 6;
  for (int i = 1; i < lines.size(); ++i) EXPECT_TRUE(lines[i].at(end - 1).isDigit()) << lines[i].toStdString();
}

TEST_F(CliDemoMarketTest, RentPlacesARealOrderAndTheCapRefusesAnother) {
  signIn();
  const std::vector<std::int64_t> servers = rentableServers();
  ASSERT_GE(servers.size(), 2u);
  const QString first = QString::number(servers[0]);
  const QString second = QString::number(servers[1]);
  const QString secrets = QDir(config.path()).filePath(QStringLiteral("first.secrets"));

  const CliRun placed = cli({"rent", first, "--image", "ormixlabs/jupyter:ubuntu24.04-v2", "--currency", "ORMIX-Blockchain",
                          "--max-total", "1000000", "--secrets-file", secrets});
  ASSERT_EQ(placed.code, 0) << placed.err.toStdString();
  EXPECT_TRUE(placed.out.contains(QStringLiteral("ordered server ") + first)) << placed.out.toStdString();
  std::vector<std::int64_t> ordered = orderedServers();
  EXPECT_EQ(std::count(ordered.begin(), ordered.end(), servers[0]), 1);
  const std::size_t ordersBefore = ordered.size();
  const CliRun orders = cli({"orders", "--json", "--where", "si=" + first});
  ASSERT_EQ(orders.code, 0) << orders.err.toStdString();
  EXPECT_EQ(orders.lines().size(), 1) << orders.out.toStdString();
  // The generated passwords are in the file, readable by the renter only, and nowhere in the output.
  QFile file(secrets);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther),
            QFileDevice::Permissions());
  const QStringList entries = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_EQ(entries.size(), 2);
  for (const QString& entry : entries) {
    const QString password = entry.section(QLatin1Char('='), 1);
    EXPECT_EQ(password.size(), 18);
    EXPECT_FALSE(placed.out.contains(password) || placed.err.contains(password));
  }

  // A cap below what the server costs now: nothing is sent, and no secrets file is left.
  const QString unused = QDir(config.path()).filePath(QStringLiteral("second.secrets"));
  const CliRun refused = cli({"rent", second, "--image", "ormixlabs/jupyter:ubuntu24.04-v2", "--currency", "ORMIX-Blockchain",
                           "--max-total", "0.000001", "--secrets-file", unused});
  EXPECT_EQ(refused.code, 3) << refused.err.toStdString();
  EXPECT_TRUE(refused.err.contains(QStringLiteral("--max-total"))) << refused.err.toStdString();
  EXPECT_FALSE(QFile::exists(unused));
  ordered = orderedServers();
  EXPECT_EQ(std::count(ordered.begin(), ordered.end(), servers[1]), 0);
  EXPECT_EQ(ordered.size(), ordersBefore);

  // The marketplace's own refusal is a refusal too: the first server is rented already.
  const CliRun again = cli({"rent", first, "--image", "ormixlabs/jupyter:ubuntu24.04-v2", "--currency", "ORMIX-Blockchain",
                         "--secrets-file", QDir(config.path()).filePath(QStringLiteral("again.secrets"))});
  EXPECT_EQ(again.code, 3) << again.err.toStdString();
  EXPECT_TRUE(again.err.contains(QStringLiteral("already rent"))) << again.err.toStdString();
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
  fault.body = R"({"error":"\u001b[2K\rordered server )" + rig.toStdString() + R"(\u009b1A\u202e","status":"failed"})";
  market.market().faults().add(fault);
  const CliRun refused = cli({"rent", rig, "--image", "ormixlabs/jupyter:ubuntu24.04-v2", "--currency", "ORMIX-Blockchain",
                             "--secrets-file", QDir(config.path()).filePath(QStringLiteral("refused.secrets"))});
  EXPECT_EQ(refused.code, 3) << refused.err.toStdString();
  EXPECT_TRUE(refused.out.isEmpty()) << refused.out.toStdString();
  EXPECT_TRUE(refused.err.contains(QStringLiteral("brimvale-cli: \\x1B[2K\\x0Dordered server ") + rig + QStringLiteral("\\x9B1A\\u202E\n")))
      << refused.err.toStdString();
  for (const QChar c : {QChar(0x1b), QChar(u'\r'), QChar(0x9b), QChar(0x202e)}) EXPECT_FALSE(refused.err.contains(c)) << int(c.unicode());
}

TEST_F(CliDemoMarketTest, EveryListingCommandAnswersWithItsGridsColumns) {
  signIn();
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
  EXPECT_TRUE(cli({"workers", "--show-passwords"}).out.contains(QStringLiteral("password")));
}

TEST_F(CliDemoMarketTest, ExitCodesTellUsageRefusalAndTransportApart) {
  int deadPort = 0;
  {
    TestPeer gone;
    deadPort = gone.port();
  }
  const QString dead = QStringLiteral("http://127.0.0.1:%1").arg(deadPort);
  struct Case {
    const char* what;
    QStringList args;
    bool signedIn;
    QString url;
    int code;
    QString mentions;
  };
  const std::vector<Case> cases = {
      {"no sign-in stored", {"servers"}, false, {}, 3, "not signed in"},
      {"unknown command", {"rigs"}, true, {}, 2, "unknown command"},
      {"unknown option", {"servers", "--colour"}, true, {}, 2, "colour"},
      {"unknown field", {"servers", "--where", "gpu_ram>=24"}, true, {}, 2, "gpuram"},
      {"bad limit", {"servers", "--limit", "many"}, true, {}, 2, "--limit"},
      {"rent option on a listing", {"servers", "--max-total", "5"}, true, {}, 2, "--max-total"},
      {"passwords would be lost", {"rent", "1", "--image", "ormixlabs/torch:2.0.1", "--currency", "ORMIX-Blockchain"}, true, {}, 2,
       "--secrets-file"},
      {"bad marketplace address", {"servers"}, true, "ftp://example", 2, "--market-url"},
      {"nobody listening", {"servers"}, true, dead, 4, "Failed to fetch servers"},
      {"nobody listening, orders", {"orders", "--json"}, true, dead, 4, "Failed to fetch orders"},
  };
  bool stored = false;
  for (const Case& c : cases) {
    if (c.signedIn && !stored) {
      signIn();
      stored = true;
    }
    ASSERT_EQ(stored, c.signedIn) << "cases without sign-in come first";
    const CliRun run = cli(c.args, c.url);
    EXPECT_EQ(run.code, c.code) << c.what << ": " << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(c.mentions)) << c.what << ": " << run.err.toStdString();
    EXPECT_TRUE(run.out.isEmpty()) << c.what;
  }
}

TEST_F(CliDemoMarketTest, HelpListsEveryCommandAndOption) {
  const CliRun run = cli({"--help"});
  ASSERT_EQ(run.code, 0);
  for (const char* word : {"servers", "orders", "flashbid", "offers", "workers", "rent RIG", "--json", "--where", "--sort",
                           "--limit", "--image", "--currency", "--spot", "--max-total", "--secrets-file", "--market-url",
                           "--config-dir", "Exit codes"})
    EXPECT_TRUE(run.out.contains(QLatin1String(word))) << word;
}

}  // namespace
