// Two processes over one preferences file (the desktop client and the command line, or two
// copies), each through the program's own store: a write changes only the keys it writes, onto
// the file as the other process left it, and the writer then sees the other's changes.
#include "infrastructure/storage/preferences_store.h"
#include "support/temp_config.h"

#include <QFile>
#include <QProcess>
#include <boost/json.hpp>
#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <csignal>
#include <memory>

namespace {

// A preferences_peer process, asked one line at a time.
class Peer {
 public:
  explicit Peer(const TempConfig& config) {
    process_.setProgram(QStringLiteral(PREFERENCES_PEER));
    process_.setArguments({config.path(), config.service()});
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    process_.start();
  }
  ~Peer() {
    process_.closeWriteChannel();
    if (!process_.waitForFinished(5000)) process_.kill();
    process_.waitForFinished(5000);
  }

  void send(const QString& line) {
    process_.write((line + QLatin1Char('\n')).toUtf8());
    process_.waitForBytesWritten(5000);
  }
  // The next answer, or "no answer".
  QString answer() {
    while (!process_.canReadLine())
      if (!process_.waitForReadyRead(20000)) return QStringLiteral("no answer");
    return QString::fromUtf8(process_.readLine()).trimmed();
  }
  QString ask(const QString& line) {
    send(line);
    return answer();
  }

 private:
  QProcess process_;
};

boost::json::object fileValues(const TempConfig& config) {
  const QByteArray text = config.fileText();
  boost::system::error_code ec;
  auto parsed = boost::json::parse(std::string_view(text.constData(), std::size_t(text.size())), ec);
  EXPECT_FALSE(ec) << text.toStdString();
  return !ec && parsed.is_object() ? parsed.as_object() : boost::json::object{};
}

void writeFile(const QString& path, const QByteArray& text) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(text);
}

}  // namespace

// B has the file in memory from before A's writes; its own write keeps them, and from then on
// it reads them too. A sees B's write after its own next write.
TEST(PreferencesBetweenProcesses, AWriteKeepsWhatAnotherProcessWroteMeanwhile) {
  TempConfig config;
  writeFile(config.preferencesFile(), R"({"kept":"k","stale":"s"})");
  Peer a(config), b(config);
  ASSERT_EQ(a.answer(), "open");
  ASSERT_EQ(b.answer(), "open");

  ASSERT_EQ(a.ask("set x 1"), "ok");
  ASSERT_EQ(a.ask("remove stale"), "ok");
  ASSERT_EQ(b.ask("set y 2"), "ok");

  const boost::json::object stored = fileValues(config);
  EXPECT_EQ(stored.if_contains("x") ? *stored.if_contains("x") : boost::json::value(), boost::json::value("1"))
      << "A's write was lost: " << config.fileText().toStdString();
  EXPECT_EQ(stored.if_contains("y") ? *stored.if_contains("y") : boost::json::value(), boost::json::value("2"));
  EXPECT_EQ(stored.if_contains("kept") ? *stored.if_contains("kept") : boost::json::value(), boost::json::value("k"));
  EXPECT_FALSE(stored.contains("stale")) << "B brought back what A removed: " << config.fileText().toStdString();

  EXPECT_EQ(b.ask("get x"), "= 1") << "B's memory follows the file after its write";
  EXPECT_EQ(b.ask("get stale"), "absent");
  EXPECT_EQ(a.ask("get y"), "absent") << "reads come from memory until the next write";
  ASSERT_EQ(a.ask("set z 3"), "ok");
  EXPECT_EQ(a.ask("get y"), "= 2");
}

// Writes made at the same moment wait for each other: none is lost between another's reading
// of the file and its replacing it.
TEST(PreferencesBetweenProcesses, WritesAtTheSameMomentAllArrive) {
  TempConfig config;
  Peer a(config), b(config);
  ASSERT_EQ(a.answer(), "open");
  ASSERT_EQ(b.answer(), "open");
  constexpr int kEach = 40;
  a.send(QStringLiteral("fill a %1").arg(kEach));
  b.send(QStringLiteral("fill b %1").arg(kEach));
  ASSERT_EQ(a.answer(), "ok");
  ASSERT_EQ(b.answer(), "ok");

  const boost::json::object stored = fileValues(config);
  int missing = 0;
  for (const char* prefix : {"a", "b"})
    for (int i = 0; i < kEach; ++i) missing += !stored.contains(prefix + std::to_string(i));
  EXPECT_EQ(missing, 0) << config.fileText().toStdString();
}
