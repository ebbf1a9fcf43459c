// brimvale-cli servers --json against the demo marketplace with 50,000 servers, against fetching
// the same servers reply with curl and pretty-printing it with python3 -m json.tool: the ways a
// script would get the servers as JSON. Runs alternate; medians of each.
//   goal cli-servers-json-50k ratio=<cli / curl+json.tool> target=1.0
// Needs a session bus with a keyring (the CLI reads the stored sign-in): scripts/bench provides it.

#include "shell/startup.h"
#include "bench_support.h"
#include "demo_market.h"
#include "infrastructure/storage/preferences_store.h"
#include "infrastructure/storage/secret_vault.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include "infrastructure/storage/credential_origins.h"

#include <httplib.h>
#include <boost/json.hpp>
#include <qcoro/qcorotask.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

using Clock = std::chrono::steady_clock;

// Stores the sign-in where the CLI looks for it: the keyring item of this configuration folder,
// bound to the marketplace at `url`.
QCoro::Task<void> storeToken(QString folder, QString token, QString url) {
  auto store = co_await PreferencesStore::open(folder, std::make_shared<SecretVault>(keychainServiceFor(folder, QString())));
  co_await credential_origins::write(*store, credential_origins::kSignInToken, token, Endpoints::forMarketUrl(url));
}

// Milliseconds the shell command took; negative when it failed.
double timed(const std::string& command) {
  const auto start = Clock::now();
  const int status = std::system(command.c_str());
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  return status == 0 ? ms : -1;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::string quoted(const std::string& text) { return "'" + text + "'"; }

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  sim::DemoSettings settings;
  settings.port = 0;
  settings.servers = 50000;
  settings.seed = 1;
  sim::DemoMarket market(settings);
  market.start();
  const std::string url = market.baseUrl();

  httplib::Client client("127.0.0.1", market.port());
  const auto signedIn = client.Post("/api/v1/sign-in/email",
                                    R"({"email":")" + settings.plain.email + R"(","password":")" + settings.plain.password + R"("})",
                                    "application/json");
  if (!signedIn || signedIn->status != 200) {
    std::fprintf(stderr, "cli_servers_json_bench: the demo sign-in failed\n");
    return 2;
  }
  const std::string token(boost::json::parse(signedIn->body).at("token").as_string());

  QTemporaryDir config;
  {
    QEventLoop loop;
    bool stored = false;
    auto task = storeToken(config.path(), QString::fromStdString(token), QString::fromStdString(url));
    auto done = [&]() -> QCoro::Task<void> {
      co_await std::move(task);
      stored = true;
      loop.quit();
    };
    auto running = done();
    if (!stored) loop.exec();
  }
  // curl's request body, with the token, in a file only this user reads (not on a command line).
  const std::string body = config.filePath(QStringLiteral("body.json")).toStdString();
  {
    std::ofstream out(body);
    out << R"({"token":")" << token << R"("})";
  }
  ::chmod(body.c_str(), 0600);

  const std::string dir = config.path().toStdString();
  const std::string cli = quoted(bench_support::binDir() + "/brimvale-cli") + " servers --json --market-url " + url +
                          " --config-dir " + quoted(dir) + " > /dev/null";
  const std::string pipeline = "curl -sf -X POST -H 'Content-Type: application/json' --data-binary @" + quoted(body) + " " + url +
                               "/webapi/marketplace/servers | python3 -m json.tool > /dev/null";

  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  // One run each first: the demo builds its reply pieces, the disk cache fills.
  if (timed(cli) < 0 || timed(pipeline) < 0) {
    std::fprintf(stderr, "cli_servers_json_bench: a run failed (is curl installed? a keyring running?)\n");
    return 1;
  }
  std::vector<double> cliTimes, pipelineTimes;
  for (int i = 0; i < runs; ++i) {
    const double c = timed(cli);
    const double p = timed(pipeline);
    if (c < 0 || p < 0) {
      std::fprintf(stderr, "cli_servers_json_bench: a run failed\n");
      return 1;
    }
    cliTimes.push_back(c);
    pipelineTimes.push_back(p);
  }
  market.stop();

  const double ratio = median(cliTimes) / median(pipelineTimes);
  constexpr double target = 1.0;
  std::printf("info cli-servers-json-50k cli=%.0fms curl+json.tool=%.0fms runs=%d (medians)\n", median(cliTimes),
              median(pipelineTimes), runs);
  std::printf("goal cli-servers-json-50k ratio=%.2f target=%.1f %s\n", ratio, target, ratio <= target ? "PASS" : "FAIL");
  return 0;
}
