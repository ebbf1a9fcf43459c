// Writes preferences, the watch and black lists, order templates and worker credentials through
// the program's own storage code, one step after another, until it is killed.
//
//   storage_kill_writer FOLDER KEYCHAIN_SERVICE FROM LOG
//
// Steps FROM+1, FROM+2, … of storage_kill_plan.h. Before a step it appends "B k" to LOG and
// after it "E k"; at start "S FROM". The lines reach the kernel at once (no buffering), so they
// survive a SIGKILL.
#include "e2e/storage_kill_plan.h"
#include "infrastructure/repositories/hiveos_workers_repository.h"
#include "infrastructure/repositories/order_templates.h"
#include "infrastructure/storage/preferences_store.h"
#include "infrastructure/services/rig_lists.h"
#include "infrastructure/services/settings_service.h"

#include <QCoreApplication>
#include <QTimer>
#include <boost/json.hpp>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

using namespace storage_kill;

namespace {

// Stays -1 until main opens the log, so note must not be called before that.
int logFd = -1;

// Each record goes out in a single write call, so no part of it waits in a buffer of this process.
// Step 12 starting gives "B 12" and a newline.
void note(char what, long k) {
  const std::string line = std::string(1, what) + ' ' + std::to_string(k) + '\n';
  // A failed or short write ends the process at once with code 3, since going on would change the
  // store without a record of it.
  if (::write(logFd, line.data(), line.size()) != ssize_t(line.size())) std::_Exit(3);
}

// The references stay valid across each co_await because run keeps the objects in its own
// suspended frame.
QCoro::Task<void> perform(const Step& step, PreferencesStore& store, OrderTemplates& templates, WorkersRepository& workers) {
  using K = Step::Kind;
  if (step.kind == K::FarmId) {
    co_await store.setString(QStringLiteral("farmId"), step.what);
  } else if (step.kind == K::WatchAdd || step.kind == K::BlackAdd) {
    const bool watch = step.kind == K::WatchAdd;
    const QString list = watch ? rig_lists::kWatchlist : rig_lists::kBlacklist;
    // The reason follows from the step alone: a rig "12" gets "watching 12" on the watch list and
    // "avoid 12" on the black list.
    const QString reason = (watch ? QStringLiteral("watching ") : QStringLiteral("avoid ")) + step.what;
    co_await rig_lists::add(store, list, step.what, reason);
  } else if (step.kind == K::WatchRemove || step.kind == K::BlackRemove) {
    const QString list = step.kind == K::WatchRemove ? rig_lists::kWatchlist : rig_lists::kBlacklist;
    co_await rig_lists::remove(store, list, step.what);
  } else if (step.kind == K::TemplateSave) {
    boost::json::object data;
    data["image"] = step.saved.image.toStdString();
    data["ssh_password"] = step.saved.sshPassword.toStdString();
    data["jupyter_token"] = step.saved.jupyterToken.toStdString();
    co_await templates.save(step.what, std::move(data));
  } else if (step.kind == K::TemplateRemove) {
    co_await templates.remove(step.what);
  } else if (step.kind == K::WorkersAppend) {
    QList<WorkerCredentials> added;
    // The password is computed from the worker's id, and the empty last field leaves the worker
    // bound to no server.
    for (const Worker& w : step.added) added << WorkerCredentials{w.id, w.name, workerPassword(w.id), QString()};
    co_await workers.appendCredentials(std::move(added));
  } else {
    // Each kind not named above lands here, so a new kind of step needs its own branch before this
    // one.
    co_await workers.deleteCredentialById(step.what);
  }
}

// Returns only on trouble: 4 for warnings at opening, 5 for secrets held only in memory. With from
// = 7 the first step is 8, planned from the history at 7.
QCoro::Task<int> run(QString folder, QString service, long from) {
  auto store = co_await PreferencesStore::open(folder, std::make_shared<SecretVault>(service));
  if (!store->takeWarnings().isEmpty()) co_return 4;
  SettingsService settings(*store);
  OrderTemplates templates(*store);
  WorkersRepository workers(nullptr, settings, *store);
  History history;
  for (long k = from + 1;; ++k) {
    const Step step = plan(k, history.at(k - 1));
    note('B', k);
    co_await perform(step, *store, templates, workers);
    // Checked before the "E" line, so a step that leaves secrets only in memory is never logged as
    // finished.
    if (store->secretsInMemoryOnly()) co_return 5;
    note('E', k);
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s FOLDER KEYCHAIN_SERVICE FROM LOG\n", argv[0]);
    return 2;
  }
  // Appending keeps the lines of earlier runs on the same log.
  logFd = ::open(argv[4], O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (logFd < 0) return 2;
  const long from = std::stol(argv[3]);
  note('S', from);
  int code = 0;
  auto task = [&]() -> QCoro::Task<void> {
    try {
      code = co_await run(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]), from);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "storage_kill_writer: %s\n", e.what());
      code = 1;
    }
    QCoreApplication::exit(code);
  };
  // Started from the event loop, because QCoreApplication::exit has no effect before exec runs.
  QTimer::singleShot(0, &app, [&] { task(); });
  return app.exec();
}
