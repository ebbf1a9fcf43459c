// Storage survives being killed at any moment. A writer process keeps changing preferences, the
// watch and black lists, order templates and worker credentials through the program's own
// storage code over a real folder and the real keyring, and is killed with SIGKILL at random
// moments, hundreds of times. After every kill the file holds exactly the state before or after
// the step the writer was in, opens without a warning, and every list reads back with the
// secrets the keyring keeps for it. The program itself then starts over the folder.
#include "e2e/storage_kill_plan.h"
#include "infrastructure/repositories/hiveos_workers_repository.h"
#include "infrastructure/repositories/order_templates.h"
#include "infrastructure/storage/preferences_store.h"
#include "infrastructure/services/rig_lists.h"
#include "infrastructure/services/settings_service.h"
#include "support/qt_wait.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <boost/json.hpp>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <thread>

extern char** environ;

using namespace storage_kill;
using test_support::await;

namespace {

constexpr int kKills = 300;

struct LogState {
  long begun = 0;     // the last step the writer started
  long finished = 0;  // the last step it finished
  bool started = false;
};

// The current run's entries of the writer's log (after its last "S" line).
LogState readLog(const QString& path, long from) {
  QFile file(path);
  LogState state{from, from, false};
  if (!file.open(QIODevice::ReadOnly)) return state;
  for (const QByteArray& line : file.readAll().split('\n')) {
    if (line.size() < 3) continue;
    const long k = line.mid(2).toLong();
    if (line[0] == 'S') state = {k, k, true};
    else if (line[0] == 'B') state.begun = k;
    else if (line[0] == 'E') state.finished = k;
  }
  return state;
}

// How many steps the writer has begun and finished since the log was `offset` bytes long.
std::pair<int, int> stepsSince(const QString& path, qint64 offset) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly) || !file.seek(offset)) return {0, 0};
  const QByteArray run = file.readAll();
  return {int(run.count("B ")), int(run.count("E "))};
}

pid_t startWriter(const QString& folder, const QString& service, long from, const QString& log) {
  const QByteArray program = QByteArray(STORAGE_KILL_WRITER);
  const QByteArray args[] = {program, folder.toLocal8Bit(), service.toLocal8Bit(), QByteArray::number(qlonglong(from)), log.toLocal8Bit()};
  char* argv[] = {const_cast<char*>(args[0].constData()), const_cast<char*>(args[1].constData()),
                  const_cast<char*>(args[2].constData()), const_cast<char*>(args[3].constData()),
                  const_cast<char*>(args[4].constData()), nullptr};
  pid_t pid = 0;
  if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) != 0) return -1;
  return pid;
}

// What the store holds, read through the same code the program reads it with.
struct Observed {
  Model model;  // without the template secrets
  std::vector<Template> templates;  // with their secrets
  std::vector<QString> workerPasswords;
};

Observed observe(PreferencesStore& store) {
  Observed seen;
  seen.model.farmId = store.getString(QStringLiteral("farmId")).value_or(QString());
  for (const auto& e : rig_lists::read(store, rig_lists::kWatchlist)) seen.model.watch.push_back(e.rigIdText());
  for (const auto& e : rig_lists::read(store, rig_lists::kBlacklist)) seen.model.black.push_back(e.rigIdText());
  for (const auto& record : OrderTemplates(store).load()) {
    const auto text = [&](const char* key) {
      const auto* data = record.if_contains("data");
      const auto* v = data && data->is_object() ? data->get_object().if_contains(key) : nullptr;
      return v && v->is_string() ? QString::fromStdString(std::string(v->get_string())) : QStringLiteral("<missing>");
    };
    const QString name = QString::fromStdString(std::string(record.at("name").as_string()));
    seen.templates.push_back({name, text("image"), text("ssh_password"), text("jupyter_token")});
    seen.model.templates.push_back({name, text("image"), QString(), QString()});
  }
  SettingsService settings(store);
  for (const auto& w : WorkersRepository(nullptr, settings, store).getSavedCredentials()) {
    seen.model.workers.push_back({w.id, w.name});
    seen.workerPasswords.push_back(w.password);
  }
  return seen;
}

// The model without template secrets, for matching the stored lists exactly.
Model plainPart(Model m) {
  for (auto& t : m.templates) t.sshPassword = t.jupyterToken = QString();
  return m;
}

QString describe(const Model& m) {
  QStringList parts;
  parts << QStringLiteral("farmId=") + m.farmId;
  parts << QStringLiteral("watch=") + QStringList(m.watch.begin(), m.watch.end()).join(',');
  parts << QStringLiteral("black=") + QStringList(m.black.begin(), m.black.end()).join(',');
  QStringList t, w;
  for (const auto& x : m.templates) t << x.name + '/' + x.image + '/' + x.sshPassword + '/' + x.jupyterToken;
  for (const auto& x : m.workers) w << x.id;
  parts << QStringLiteral("templates=") + t.join(',') << QStringLiteral("workers=") + w.join(',');
  return parts.join(QStringLiteral("; "));
}

QStringList temporaryFiles(const QString& folder) {
  QStringList out;
  for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System))
    if (name != QLatin1String(PreferencesStore::kFileName)) out << name;
  return out;
}

}  // namespace

TEST(StorageKillTest, KilledAtRandomTheStoreIsAlwaysWholeAndReadable) {
  QTemporaryDir dir;
  dir.setAutoRemove(qEnvironmentVariableIsEmpty("KEEP_KILL_DIR"));  // set it to look at the folder and log after a failure
  const QString folder = dir.filePath(QStringLiteral("config"));
  const QString log = dir.filePath(QStringLiteral("writer.log"));
  // The program's own keyring service for this folder, so the program finds the secrets too.
  const QString service = QStringLiteral("brimvale:") + QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
  auto* random = QRandomGenerator::global();
  History history;
  long at = 0;        // the step the stored state is at
  long maxBegun = 0;  // the last step any run of the writer began
  int leftoverPeak = 0, stepsAhead = 0, midStep = 0;
  const auto started = std::chrono::steady_clock::now();

  for (int kill = 0; kill < kKills; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill + 1) + " after step " + std::to_string(at));
    const qint64 logSize = QFileInfo(log).size();
    const pid_t pid = startWriter(folder, service, at, log);
    ASSERT_GT(pid, 0);
    // Mostly while steps are under way, after a few finished ones so the writer gets on (some
    // steps take several keyring calls); one kill in ten while it is still opening the store.
    if (kill % 10 != 9) {
      const int steps = int(random->bounded(4));
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      for (auto seen = stepsSince(log, logSize); seen.second < steps || seen.first == 0; seen = stepsSince(log, logSize)) {
        if (std::chrono::steady_clock::now() > deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random->bounded(30000)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself with code " << WEXITSTATUS(status);

    const LogState written = readLog(log, at);
    SCOPED_TRACE("killed in step " + std::to_string(written.begun) + ", " + std::to_string(written.finished) + " finished");
    ASSERT_GE(written.begun, written.finished);
    ASSERT_LE(written.begun - written.finished, 1);

    // Whole and valid, never empty or cut short.
    QFile file(QDir(folder).filePath(QString::fromLatin1(PreferencesStore::kFileName)));
    if (file.exists()) {
      ASSERT_TRUE(file.open(QIODevice::ReadOnly));
      const QByteArray text = file.readAll();
      boost::system::error_code ec;
      const auto parsed = boost::json::parse(std::string_view(text.constData(), std::size_t(text.size())), ec);
      ASSERT_TRUE(!ec && parsed.is_object()) << "damaged file: " << text.toStdString();
    } else {
      ASSERT_EQ(written.finished, 0) << "the file went missing";
    }
    const int leftovers = int(temporaryFiles(folder).size());
    leftoverPeak = std::max(leftoverPeak, leftovers);
    // A kill between QSaveFile naming its temporary file and renaming it leaves that file; a start
    // removes those a minute old, so they never pile up.
    ASSERT_LE(leftovers, 20) << "temporary files pile up: " << temporaryFiles(folder).join(' ').toStdString();

    // Opens without a warning; every list reads back, and matches the state before or after the
    // step under way.
    auto store = await(PreferencesStore::open(folder, std::make_shared<SecretVault>(service)));
    ASSERT_EQ(store->takeWarnings(), QStringList());
    for (const QString& name : temporaryFiles(folder))
      ASSERT_LT(QFileInfo(QDir(folder).filePath(name)).lastModified().secsTo(QDateTime::currentDateTime()), 70)
          << name.toStdString() << " outlived a start";
    const Observed seen = observe(*store);
    const Model before = history.at(written.finished);
    const Model after = history.at(written.begun);
    std::optional<long> match;
    if (seen.model == plainPart(after)) match = written.begun;
    else if (seen.model == plainPart(before)) match = written.finished;
    ASSERT_TRUE(match) << "stored: " << describe(seen.model).toStdString() << "\nbefore step " << written.begun << ": "
                       << describe(before).toStdString() << "\nafter it: " << describe(after).toStdString()
                       << "\nfile: " << file.fileName().toStdString() << "\n" << [&] { QFile f(file.fileName()); f.open(QIODevice::ReadOnly); return f.readAll().toStdString(); }();
    // Every listed worker has its password, every template its secrets: the keyring holds what
    // the file points at. A template saved over one of the same name may show the secrets of a
    // later save of it that was under way when a kill came (the keyring gets them before the
    // file), never older ones or none.
    for (std::size_t i = 0; i < seen.model.workers.size(); ++i)
      ASSERT_EQ(seen.workerPasswords[i], workerPassword(seen.model.workers[i].id)) << "worker " << seen.model.workers[i].id.toStdString();
    maxBegun = std::max(maxBegun, written.begun);
    for (const Template& t : seen.templates) {
      const long savedIn = t.image.mid(4).toLong();
      const long secretsOf = t.sshPassword.mid(4).toLong();
      bool known = secretsOf >= savedIn && secretsOf <= maxBegun;
      if (known) {
        known = false;
        for (const Template& saved : history.at(secretsOf).templates) known |= saved.name == t.name && saved.sshPassword == t.sshPassword && saved.jupyterToken == t.jupyterToken && saved.image == QStringLiteral("img-%1").arg(secretsOf);
      }
      ASSERT_TRUE(known) << "template " << t.name.toStdString() << " " << t.image.toStdString() << " has secrets "
                         << t.sshPassword.toStdString() << "/" << t.jupyterToken.toStdString();
    }
    if (written.begun != written.finished) ++midStep;
    if (*match != written.finished) ++stepsAhead;
    at = *match;
  }
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("%d kills in %.1f s: %ld steps stored, %d kills inside a step (%d of them after the file changed), at most %d "
              "temporary files at once\n",
              kKills, seconds, at, midStep, stepsAhead, leftoverPeak);
  EXPECT_GT(at, kKills) << "the writer hardly got anything done between kills";
  EXPECT_GT(midStep, kKills / 4) << "too few kills landed inside a step to prove anything";

  // The program itself starts over the folder and keeps running, with no notice of a damaged file.
  QProcess client;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove(QStringLiteral("BRIMVALE_MARKET_URL"));
  env.remove(QStringLiteral("BRIMVALE_CONFIG_DIR"));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  client.setProcessEnvironment(env);
  client.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
  const QString bin = qEnvironmentVariable("BRIMVALE_BIN_DIR", QStringLiteral("build/bin"));
  client.start(bin + QStringLiteral("/brimvale"),
               {QStringLiteral("--config-dir"), folder, QStringLiteral("--market-url"), QStringLiteral("http://127.0.0.1:9")});
  ASSERT_TRUE(client.waitForStarted(10000));
  EXPECT_FALSE(client.waitForFinished(5000)) << "the program ended: " << client.readAllStandardError().toStdString();
  const QString log_ = QString::fromUtf8(client.readAllStandardError());
  client.kill();
  client.waitForFinished(5000);
  EXPECT_FALSE(log_.contains(QStringLiteral("could not be used"))) << log_.toStdString();
  EXPECT_FALSE(log_.contains(QStringLiteral("unreadable"))) << log_.toStdString();
  EXPECT_FALSE(log_.contains(QStringLiteral("keyring is not available"))) << log_.toStdString();
  // It found the worker passwords where the writer left them.
  auto store = await(PreferencesStore::open(folder, std::make_shared<SecretVault>(service)));
  EXPECT_EQ(observe(*store).model, plainPart(history.at(at)));
}
