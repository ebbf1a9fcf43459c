#pragma once
// The longest gap between two ticks of a 5 ms timer on the user-interface thread while a real
// screen of the program reloads its feed from the demo marketplace: the program is started
// against a demo marketplace of `servers` servers, signed in, shown, and handed to `open`,
// which brings up the screen, waits for its first load and returns the reload to measure.
// Prints "goal NAME ratio=<gap / 50 ms> target=1.0 …" and the gap itself.

#include "bench_support.h"
#include "app/blocs/app_bloc.h"
#include "shell/my_app.h"
#include "app/service_registry.h"
#include "shell/startup.h"
#include "infrastructure/core/allocator_settings.h"
#include "infrastructure/net/http_client.h"
#include "foundation/json_text.h"
#include "infrastructure/storage/credential_origins.h"
#include "infrastructure/storage/preferences_store.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <boost/json.hpp>
#include <cstdio>
#include <functional>
#include <qcoro/qcorotask.h>

namespace reload_stall {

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

inline int main(int argc, char** argv, const char* goal, int servers, const std::function<Reload(AppRuntime&)>& open) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  keepFreedMemoryForReuse();  // as the client does at start
  QApplication app(argc, argv);
  QApplication::setStyle(QStringLiteral("Fusion"));

  QProcess market;
  market.setProgram(QString::fromStdString(bench_support::binDir()) + QStringLiteral("/brimvale-demo-market"));
  market.setArguments({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--servers"), QString::number(servers)});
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

  const Reload reload = open(program);
  if (!reload) {
    std::fprintf(stderr, "bench: the first load did not finish\n");
    return 1;
  }

  // The reload, measured by the gaps of a 5 ms timer.
  QElapsedTimer clock;
  qint64 last = 0, longest = 0;
  QTimer ticker;
  ticker.setInterval(5);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    const qint64 now = clock.elapsed();
    if (now - last > 40 && qEnvironmentVariableIsSet("STALL_TRACE")) std::fprintf(stderr, "GAP %lld at %lld\n", now - last, now);
    longest = std::max(longest, now - last);
    last = now;
  });
  clock.start();
  ticker.start();
  run([&]() -> QCoro::Task<bool> {
    co_await reload();
    co_return true;
  }());
  ticker.stop();
  const qint64 total = clock.elapsed();

  std::printf("info %s longest-gap=%lldms reload=%lldms\n", goal, longest, total);
  const double ratio = static_cast<double>(longest) / 50.0;
  std::printf("goal %s ratio=%.2f target=1.0 %s\n", goal, ratio, ratio <= 1.0 ? "PASS" : "FAIL");

  runtime->reset();
  ServiceRegistry::instance().reset();
  market.terminate();
  market.waitForFinished(5000);
  return 0;
}

}  // namespace reload_stall
