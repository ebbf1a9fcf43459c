#pragma once
// A real screen of the program reloading its feed from the demo marketplace, measured two ways:
//   - the stall: the longest gap between two ticks of a 5 ms timer on the user-interface thread
//     during a reload, the median of five reloads ("goal NAME-reload-stall-N", target one frame
//     at 60 Hz, 16.7 ms);
//   - the end-to-end time a person feels, from the reload call until the rows are painted and
//     the loading indicator is gone ("goal NAME-reload-e2e-N"), against what the bytes alone
//     cost: libcurl fetching the same replies from the same marketplace into a reserved buffer
//     and simdjson's DOM parsing each, in the same run (medians of interleaved runs).
// The program is started against a demo marketplace, signed in, shown, and handed to `open`,
// which brings up the screen, waits for its first load and returns the reload and the widget
// that shows the rows.

#include "bench_support.h"
#include "app/blocs/app_bloc.h"
#include "app/service_registry.h"
#include "foundation/json_text.h"
#include "infrastructure/core/allocator_settings.h"
#include "infrastructure/net/api_client.h"
#include "infrastructure/net/http_client.h"
#include "infrastructure/storage/credential_origins.h"
#include "infrastructure/storage/preferences_store.h"
#include "shell/my_app.h"
#include "shell/startup.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <boost/json.hpp>
#include <chrono>
#include <cstdio>
#include <curl/curl.h>
#include <functional>
#include <qcoro/qcorotask.h>
#include <simdjson.h>
#include <string>
#include <vector>

namespace reload_bench {

// Runs the event loop until `done` holds or the time runs out.
inline bool spinUntil(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

template <typename T>
std::optional<T> run(QCoro::Task<T>&& task) {
  std::optional<T> result;
  bool done = false;
  auto runner = [&]() -> QCoro::Task<void> {
    try {
      result.emplace(co_await std::move(task));
    } catch (const std::exception& e) {
      std::fprintf(stderr, "bench: %s\n", e.what());
    }
    done = true;
  };
  auto running = runner();
  spinUntil([&] { return done; }, 120000);
  return result;
}

using Reload = std::function<QCoro::Task<void>()>;

struct Screen {
  Reload reload;
  QWidget* rows = nullptr;  // painted at the end of each measured reload
};

struct Setup {
  const char* name;  // "servers" gives servers-reload-stall-50k and servers-reload-e2e-50k
  const char* size;  // "50k"
  QStringList marketArguments;
  std::function<Screen(AppRuntime&)> open;
};

// A request the reload made, as libcurl sends it again.
struct SeenRequest {
  QByteArray method;
  QByteArray url;
  HttpHeaders headers;
  QByteArray body;
};

// What the bytes alone cost: each request fetched with one reused libcurl handle into a buffer
// reserved up front, then parsed by simdjson's DOM parser, one after the other.
class Yardstick {
 public:
  Yardstick() : curl_(curl_easy_init()) { buffer_.reserve(std::size_t(256) << 20); }
  ~Yardstick() { curl_easy_cleanup(curl_); }

  // Milliseconds, or a negative number when a request failed.
  double once(const std::vector<SeenRequest>& requests) {
    const auto start = std::chrono::steady_clock::now();
    for (const SeenRequest& request : requests) {
      buffer_.clear();
      curl_easy_reset(curl_);
      curl_easy_setopt(curl_, CURLOPT_URL, request.url.constData());
      curl_easy_setopt(curl_, CURLOPT_CUSTOMREQUEST, request.method.constData());
      if (request.method != "GET") {
        curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, request.body.constData());
        curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.body.size()));
      }
      curl_slist* headers = nullptr;
      for (const auto& [name, value] : request.headers) headers = curl_slist_append(headers, (name + ": " + value).constData());
      curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers);
      curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &buffer_);
      curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, +[](char* data, size_t, size_t size, void* out) -> size_t {
        static_cast<std::string*>(out)->append(data, size);
        return size;
      });
      const CURLcode code = curl_easy_perform(curl_);
      curl_slist_free_all(headers);
      if (code != CURLE_OK) {
        std::fprintf(stderr, "bench: curl %s: %s\n", request.url.constData(), curl_easy_strerror(code));
        return -1;
      }
      if (buffer_.capacity() < buffer_.size() + simdjson::SIMDJSON_PADDING) buffer_.reserve(buffer_.size() + simdjson::SIMDJSON_PADDING);
      simdjson::dom::element document;
      if (parser_.parse(buffer_.data(), buffer_.size(), false).get(document) != simdjson::SUCCESS) {
        std::fprintf(stderr, "bench: %s is not JSON\n", request.url.constData());
        return -1;
      }
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }

 private:
  CURL* curl_;
  std::string buffer_;
  simdjson::dom::parser parser_;
};

inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0.0 : values[values.size() / 2];
}

inline int main(int argc, char** argv, const Setup& setup) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  keepFreedMemoryForReuse();  // as the client does at start
  QApplication app(argc, argv);
  QApplication::setStyle(QStringLiteral("Fusion"));
  const std::string stallGoal = std::string(setup.name) + "-reload-stall-" + setup.size;
  const std::string e2eGoal = std::string(setup.name) + "-reload-e2e-" + setup.size;

  QProcess market;
  market.setProgram(QString::fromStdString(bench_support::binDir()) + QStringLiteral("/brimvale-demo-market"));
  market.setArguments(QStringList{QStringLiteral("--port"), QStringLiteral("0")} + setup.marketArguments);
  market.start();
  QString url;
  spinUntil([&] {
    market.waitForReadyRead(100);
    const QString line = QString::fromUtf8(market.readLine()).trimmed();
    if (line.startsWith(QStringLiteral("listening on "))) url = line.mid(13).section(QLatin1Char(' '), 0, 0);
    return !url.isEmpty() || market.state() == QProcess::NotRunning;
  }, 60000);
  if (url.isEmpty()) {
    std::fprintf(stderr, "bench: the demo marketplace did not start\n");
    return 1;
  }

  // Sign in the demo account directly, as the sign-in screen would.
  HttpClient signIn(HttpClient::Options{url + QStringLiteral("/api/v1"), {{"content-type", "application/json"}}});
  const auto reply = run(signIn.post(QStringLiteral("/sign-in/email"),
                                     QStringLiteral(R"({"email":"demo@brimvale.test","password":"demo-password"})")));
  if (!reply) return 1;
  const QString token = json_text::toQString(reply->json().at("token").as_string());

  QTemporaryDir config;
  StartupOptions options;
  options.configDir = config.path();
  options.keychainService = QStringLiteral("brimvale-bench:") + config.path();
  options.endpoints = Endpoints::forMarketUrl(url);
  auto runtime = run(startApplication(options));
  if (!runtime || !*runtime) return 1;
  auto& program = **runtime;
  run([&]() -> QCoro::Task<bool> {
    co_await credential_origins::write(*program.store, credential_origins::kSignInToken, token, Endpoints::forMarketUrl(url));
    co_await credential_origins::write(*program.store, credential_origins::kMarketApiKey, QStringLiteral("demo-api-key"),
                                       Endpoints::forMarketUrl(url));
    co_return true;
  }());
  program.root->resize(1440, 900);
  program.root->show();
  program.appBloc->add(AppAuthChanged{true});

  const Screen screen = setup.open(program);
  if (!screen.reload || !screen.rows) {
    std::fprintf(stderr, "bench: the first load did not finish\n");
    return 1;
  }

  // The first load's own aftermath (laying out and painting the new rows) is not the reload's.
  spinUntil([] { return false; }, 500);

  // The requests of one reload, seen by the program's own HTTP client once its hooks have run.
  std::shared_ptr<HttpClient> client = ServiceRegistry::instance().get<ApiClient>().client();
  std::vector<SeenRequest> seen;
  bool watching = false;
  client->addRequestHook([&seen, &watching, weak = std::weak_ptr<HttpClient>(client)](HttpRequest& request) {
    const auto http = weak.lock();
    if (!watching || !http) return;
    SeenRequest copy{request.method, http->resolve(request.url, request.query).toUtf8(), http->options().headers, {}};
    for (const auto& header : request.headers) copy.headers << header;
    if (const auto* value = std::get_if<boost::json::value>(&request.body)) copy.body = QByteArray::fromStdString(json_text::write(*value));
    else if (const auto* text = std::get_if<QString>(&request.body)) copy.body = text->toUtf8();
    seen.push_back(std::move(copy));
  });

  // The stall, by the gaps of a 5 ms timer during a reload: the longest gap of each of five
  // reloads, and their median (one reload's worst moment wanders with whatever else the
  // machine does at that instant).
  QElapsedTimer clock;
  qint64 last = 0, longest = 0;
  QTimer ticker;
  ticker.setInterval(5);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    const qint64 now = clock.elapsed();
    if (now - last > 16 && qEnvironmentVariableIsSet("STALL_TRACE")) std::fprintf(stderr, "GAP %lld at %lld\n", now - last, now);
    longest = std::max(longest, now - last);
    last = now;
  });
  constexpr int kStallRuns = 5;
  std::vector<double> longestGaps;
  qint64 stallRun = 0;
  for (int i = 0; i < kStallRuns; ++i) {
    watching = i == 0;
    last = longest = 0;
    clock.start();
    ticker.start();
    run([&]() -> QCoro::Task<bool> {
      co_await screen.reload();
      co_return true;
    }());
    ticker.stop();
    stallRun = std::max(stallRun, clock.elapsed());
    longestGaps.push_back(static_cast<double>(longest));
  }
  watching = false;

  // End to end against the yardstick, interleaved so that both see the same machine.
  constexpr int kRuns = 7;
  Yardstick yardstick;
  std::vector<double> ours, bytes;
  for (int i = 0; i < kRuns; ++i) {
    QElapsedTimer e2e;
    e2e.start();
    run([&]() -> QCoro::Task<bool> {
      co_await screen.reload();
      co_return true;
    }());
    screen.rows->repaint();
    ours.push_back(static_cast<double>(e2e.nsecsElapsed()) / 1e6);
    const double alone = yardstick.once(seen);
    if (alone < 0) return 1;
    bytes.push_back(alone);
  }

  const double ourMs = median(ours), bytesMs = median(bytes);
  const double medianGap = median(longestGaps);
  std::printf("info %s longest-gap=%.0fms (median of %d reloads; worst %.0fms) reload=%lldms requests=%zu\n", stallGoal.c_str(),
              medianGap, kStallRuns, *std::max_element(longestGaps.begin(), longestGaps.end()), stallRun, seen.size());
  std::printf("info %s reload=%.1fms curl+parse=%.1fms\n", e2eGoal.c_str(), ourMs, bytesMs);
  const double stall = medianGap / 16.7;
  std::printf("goal %s ratio=%.2f target=1.0 %s\n", stallGoal.c_str(), stall, stall <= 1.0 ? "PASS" : "FAIL");
  const double e2e = bytesMs > 0 ? ourMs / bytesMs : 0;
  std::printf("goal %s ratio=%.2f target=1.5 %s\n", e2eGoal.c_str(), e2e, e2e > 0 && e2e <= 1.5 ? "PASS" : "FAIL");

  runtime->reset();
  ServiceRegistry::instance().reset();
  market.terminate();
  market.waitForFinished(5000);
  return 0;
}

}  // namespace reload_bench
