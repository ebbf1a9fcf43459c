// brimvale-cli servers --json against the demo marketplace with 50,000 servers, against what the
// bytes alone cost: curl fetching the same servers reply, simdjson's DOM parse of it (a reused
// parser), and writing as many bytes as the command line wrote to the same sink (/dev/null).
// Runs alternate; medians of each. The table form's time and both forms' peak memory against the
// reply's size are shown too.
//   goal cli-servers-json-50k ratio=<cli / curl+parse+write> target=3.0
//   goal cli-servers-memory-50k ratio=<largest peak of either form / reply size> target=2.0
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
#include <simdjson.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

double since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

// The peak resident size, in bytes, GNU time wrote to `path` (in kilobytes); 0 when unknown.
// (Measured by time, a small process that starts the command line: a child forked straight from
// this benchmark would count this process's own size, demo marketplace included.)
long long peakBytes(const std::string& path) {
  std::ifstream in(path);
  long long kilobytes = 0;
  in >> kilobytes;
  return kilobytes * 1024;
}

// Writes `bytes` bytes to `path` in pieces of a megabyte, as a program writing rows does.
void writeBytes(const char* path, long long bytes) {
  static const std::string piece(std::size_t(1) << 20, 'x');
  std::FILE* out = std::fopen(path, "wb");
  while (out && bytes > 0) {
    const auto n = static_cast<std::size_t>(std::min<long long>(bytes, static_cast<long long>(piece.size())));
    std::fwrite(piece.data(), 1, n, out);
    bytes -= static_cast<long long>(n);
  }
  if (out) std::fclose(out);
}

long long fileSize(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : -1;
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
  const std::string cliBase = quoted(bench_support::binDir() + "/brimvale-cli") + " servers --market-url " + url +
                              " --config-dir " + quoted(dir);
  const std::string jsonPeak = config.filePath(QStringLiteral("json.peak")).toStdString();
  const std::string tablePeak = config.filePath(QStringLiteral("table.peak")).toStdString();
  const std::string cli = "/usr/bin/time -f %M -o " + quoted(jsonPeak) + " " + cliBase + " --json > /dev/null";
  const std::string table = "/usr/bin/time -f %M -o " + quoted(tablePeak) + " " + cliBase + " > /dev/null";
  const std::string replyFile = config.filePath(QStringLiteral("reply.json")).toStdString();
  const std::string curl = "curl -sf -X POST -H 'Content-Type: application/json' --data-binary @" + quoted(body) + " " + url +
                           "/webapi/marketplace/servers -o /dev/null";

  // The reply and the command line's output once, for their sizes and for the parse.
  const std::string jsonOut = config.filePath(QStringLiteral("out.json")).toStdString();
  if (timed(cliBase + " --json > " + quoted(jsonOut)) < 0 ||
      timed("curl -sf -X POST -H 'Content-Type: application/json' --data-binary @" + quoted(body) + " " + url +
            "/webapi/marketplace/servers -o " + quoted(replyFile)) < 0) {
    std::fprintf(stderr, "cli_servers_json_bench: a run failed (is curl installed? a keyring running?)\n");
    return 1;
  }
  const long long written = fileSize(jsonOut);
  std::string replyText;
  {
    std::ifstream in(replyFile, std::ios::binary);
    replyText.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const simdjson::padded_string reply(replyText);
  simdjson::dom::parser parser;
  {
    simdjson::dom::element document;
    if (parser.parse(reply).get(document) != simdjson::SUCCESS) {
      std::fprintf(stderr, "cli_servers_json_bench: the reply is not JSON\n");
      return 1;
    }
  }

  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::vector<double> cliTimes, tableTimes, yardstickTimes;
  long long peak = 0;
  for (int i = 0; i < runs; ++i) {
    const double c = timed(cli);
    const double t = timed(table);
    peak = std::max({peak, peakBytes(jsonPeak), peakBytes(tablePeak)});
    const auto start = Clock::now();
    const double fetched = timed(curl);
    simdjson::dom::element document;
    const bool parsed = parser.parse(reply).get(document) == simdjson::SUCCESS;
    writeBytes("/dev/null", written);
    const double y = since(start);
    if (c < 0 || t < 0 || fetched < 0 || !parsed) {
      std::fprintf(stderr, "cli_servers_json_bench: a run failed\n");
      return 1;
    }
    cliTimes.push_back(c);
    tableTimes.push_back(t);
    yardstickTimes.push_back(y);
  }
  market.stop();

  const double ratio = median(cliTimes) / median(yardstickTimes);
  const double memory = static_cast<double>(peak) / static_cast<double>(replyText.size());
  std::printf("info cli-servers-json-50k cli=%.0fms table=%.0fms curl+parse+write=%.0fms output=%lldB reply=%zuB runs=%d (medians)\n",
              median(cliTimes), median(tableTimes), median(yardstickTimes), written, replyText.size(), runs);
  std::printf("info cli-servers-memory-50k peak=%lldMB reply=%zuMB\n", peak >> 20, replyText.size() >> 20);
  std::printf("goal cli-servers-json-50k ratio=%.2f target=3.0 %s\n", ratio, ratio <= 3.0 ? "PASS" : "FAIL");
  std::printf("goal cli-servers-memory-50k ratio=%.2f target=2.0 %s\n", memory, memory <= 2.0 ? "PASS" : "FAIL");
  return 0;
}
