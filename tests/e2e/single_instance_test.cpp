// One desktop window per configuration folder: the built program started twice over the same
// folder (however the folder is named) keeps one window; the second start brings the first
// window forward and ends with 0. A first start that was killed leaves its lock and socket
// behind, and they do not stop the next start.
#include "support/scoped_umask.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <csignal>
#include <functional>
#include <memory>
#include <vector>

namespace {

QString clientProgram() {
  const QString dir = qEnvironmentVariable("BRIMVALE_BIN_DIR");
  return (dir.isEmpty() ? QStringLiteral("build/bin") : dir) + QStringLiteral("/brimvale");
}

// A desktop client on the offscreen platform, never outliving the test, whose log is kept.
class Client {
 public:
  Client(const QStringList& args, const QProcessEnvironment& env) {
    process_.setProgram(clientProgram());
    // No marketplace is needed: the window starts at sign-in.
    process_.setArguments(args + QStringList{QStringLiteral("--market-url"), QStringLiteral("http://127.0.0.1:9")});
    process_.setProcessEnvironment(env);
    process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    process_.start();
    process_.waitForStarted(10000);
  }
  ~Client() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.kill();
    process_.waitForFinished(5000);
  }

  // Waits until the log holds `text`; false when it does not within the time.
  bool saysWithin(const QString& text, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (!log().contains(text)) {
      if (timer.elapsed() > ms || process_.state() == QProcess::NotRunning) return log().contains(text);
      process_.waitForReadyRead(100);
    }
    return true;
  }
  QString log() {
    log_ += QString::fromUtf8(process_.readAllStandardError());
    return log_;
  }
  bool endsWithin(int ms) { return process_.state() == QProcess::NotRunning || process_.waitForFinished(ms); }
  int exitCode() const { return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1; }
  bool running() const { return process_.state() == QProcess::Running; }
  void killHard() {
    process_.kill();
    process_.waitForFinished(5000);
  }

 private:
  QProcess process_;
  QString log_;
};

QProcessEnvironment environment(const std::vector<std::pair<QString, QString>>& extra = {}) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove(QStringLiteral("BRIMVALE_MARKET_URL"));
  env.remove(QStringLiteral("BRIMVALE_CONFIG_DIR"));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("brimvale.instance=true"));
  for (const auto& [name, value] : extra) env.insert(name, value);
  return env;
}

const QString kListening = QStringLiteral("other starts of this configuration are answered at");
const QString kAsked = QStringLiteral("another start of this configuration asked for the window");
const QString kBroughtForward = QStringLiteral("the window was brought forward");

}  // namespace

// However the second start names the folder, it is the folder the first one uses.
TEST(SingleInstance, ASecondStartOverTheSameFolderBringsTheFirstWindowForward) {
  struct Case {
    const char* name;
    // The options and environment of the first and the second start, given the temp folder.
    std::function<QStringList(const QString&)> firstArgs, secondArgs;
    std::function<std::vector<std::pair<QString, QString>>(const QString&)> firstEnv, secondEnv;
  };
  const auto none = [](const QString&) { return std::vector<std::pair<QString, QString>>{}; };
  const auto configDir = [](const QString& base) { return QStringList{QStringLiteral("--config-dir"), base + QStringLiteral("/config")}; };
  const std::vector<Case> cases = {
      {"the same --config-dir", configDir, configDir, none, none},
      {"through a link to the folder", configDir,
       [](const QString& base) { return QStringList{QStringLiteral("--config-dir"), base + QStringLiteral("/link")}; }, none, none},
      {"by option, then by BRIMVALE_CONFIG_DIR", configDir, [](const QString&) { return QStringList{}; }, none,
       [](const QString& base) { return std::vector<std::pair<QString, QString>>{{QStringLiteral("BRIMVALE_CONFIG_DIR"), base + QStringLiteral("/config/")}}; }},
      {"the default folder under XDG_CONFIG_HOME", [](const QString&) { return QStringList{}; },
       [](const QString& base) { return QStringList{QStringLiteral("--config-dir"), base + QStringLiteral("/xdg/brimvale")}; },
       [](const QString& base) { return std::vector<std::pair<QString, QString>>{{QStringLiteral("XDG_CONFIG_HOME"), base + QStringLiteral("/xdg")}}; },
       none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir base;
    ASSERT_TRUE(QDir().mkpath(base.filePath(QStringLiteral("config"))));
    ASSERT_TRUE(QFile::link(base.filePath(QStringLiteral("config")), base.filePath(QStringLiteral("link"))));
    Client first(c.firstArgs(base.path()), environment(c.firstEnv(base.path())));
    ASSERT_TRUE(first.saysWithin(kListening, 20000)) << first.log().toStdString();

    Client second(c.secondArgs(base.path()), environment(c.secondEnv(base.path())));
    ASSERT_TRUE(second.endsWithin(10000)) << "a second window runs: " << second.log().toStdString();
    EXPECT_EQ(second.exitCode(), 0) << second.log().toStdString();
    EXPECT_TRUE(first.saysWithin(kAsked, 5000)) << first.log().toStdString();
    EXPECT_TRUE(first.saysWithin(kBroughtForward, 20000)) << first.log().toStdString();
    EXPECT_TRUE(first.running());
  }
}

TEST(SingleInstance, AnotherFolderGetsAWindowOfItsOwn) {
  QTemporaryDir base;
  Client first({QStringLiteral("--config-dir"), base.filePath(QStringLiteral("one"))}, environment());
  ASSERT_TRUE(first.saysWithin(kListening, 20000)) << first.log().toStdString();
  Client second({QStringLiteral("--config-dir"), base.filePath(QStringLiteral("two"))}, environment());
  EXPECT_TRUE(second.saysWithin(kListening, 20000)) << second.log().toStdString();
  EXPECT_TRUE(second.running());
  EXPECT_FALSE(first.log().contains(kAsked));
}

// The lock file and the socket of a killed start stay where they were; the next start takes
// both over, and answers the one after it.
TEST(SingleInstance, WhatAKilledStartLeftDoesNotStopTheNext) {
  QTemporaryDir base;
  const QString folder = base.filePath(QStringLiteral("config"));
  const QStringList args{QStringLiteral("--config-dir"), folder};
  QString socketPath;
  {
    Client killed(args, environment());
    ASSERT_TRUE(killed.saysWithin(kListening, 20000)) << killed.log().toStdString();
    const QString log = killed.log();
    socketPath = log.mid(log.indexOf(kListening) + kListening.size()).section(QLatin1Char('\n'), 0, 0).trimmed();
    killed.killHard();
  }
  ASSERT_TRUE(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("instance.lock"))));
  ASSERT_TRUE(QFileInfo::exists(socketPath)) << socketPath.toStdString();

  Client next(args, environment());
  ASSERT_TRUE(next.saysWithin(kListening, 20000)) << next.log().toStdString();
  EXPECT_TRUE(next.running());
  Client after(args, environment());
  ASSERT_TRUE(after.endsWithin(10000)) << after.log().toStdString();
  EXPECT_EQ(after.exitCode(), 0);
  EXPECT_TRUE(next.saysWithin(kAsked, 5000)) << next.log().toStdString();
}

// The folder a start makes, and the lock it holds there, are the user's alone.
TEST(SingleInstance, TheFolderAndTheLockAreTheUsersAlone) {
  QTemporaryDir base;
  const QString folder = base.filePath(QStringLiteral("made/config"));
  std::unique_ptr<Client> client;
  {
    test_support::ScopedUmask permissive(0);  // inherited by the program
    client = std::make_unique<Client>(QStringList{QStringLiteral("--config-dir"), folder}, environment());
  }
  ASSERT_TRUE(client->saysWithin(kListening, 20000)) << client->log().toStdString();
  const auto modeIn = [&](const QString& name) { return test_support::modeOf(QFile::encodeName(QDir(folder).filePath(name)).constData()); };
  EXPECT_EQ(test_support::modeOf(QFile::encodeName(folder).constData()), 0700);
  EXPECT_EQ(test_support::modeOf(QFile::encodeName(base.filePath(QStringLiteral("made"))).constData()), 0700);
  EXPECT_EQ(modeIn(QStringLiteral("instance.lock")), 0600);
  // The start notes in the preferences that the keyring holds nothing of it.
  QElapsedTimer timer;
  timer.start();
  while (modeIn(QStringLiteral("preferences.json")) < 0 && timer.elapsed() < 20000) client->saysWithin(QStringLiteral("\n\n"), 100);
  EXPECT_EQ(modeIn(QStringLiteral("preferences.json")), 0600) << client->log().toStdString();
}
