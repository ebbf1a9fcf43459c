#pragma once
// Everything the program writes to the debug output while a test runs: start() in SetUp,
// stop() in TearDown, lines() to read what was written (from any thread).

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <mutex>

namespace test_support::log_capture {

inline std::mutex& lock() {
  static std::mutex mutex;
  return mutex;
}
inline QStringList& captured() {
  static QStringList lines;
  return lines;
}

inline void start() {
  {
    std::lock_guard guard(lock());
    captured().clear();
  }
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) {
    std::lock_guard guard(lock());
    captured() << message;
  });
}
inline void stop() { qInstallMessageHandler(nullptr); }

inline QStringList lines() {
  std::lock_guard guard(lock());
  return captured();
}
inline bool anyStartsWith(const QString& start) {
  for (const QString& line : lines())
    if (line.startsWith(start)) return true;
  return false;
}

}  // namespace test_support::log_capture
