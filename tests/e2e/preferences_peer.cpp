// Another process using the same preferences through the program's own store: opens it over a
// folder, then does what its input asks, one line at a time, answering each on its output.
//
//   preferences_peer FOLDER KEYCHAIN_SERVICE
//
// Lines: "set KEY VALUE", "remove KEY", "get KEY" (answers "= VALUE" or "absent"), "fill PREFIX N"
// (sets PREFIX0 … PREFIX<N-1> to their numbers, one write each). Every other answer is "ok" or
// "error: WHY". It starts by answering "open".
#include "infrastructure/storage/preferences_store.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <iostream>
#include <string>

namespace {

void answer(const QString& line) {
  std::printf("%s\n", line.toUtf8().constData());
  std::fflush(stdout);
}

QCoro::Task<void> perform(PreferencesStore& store, const QStringList& words) {
  const QString command = words.value(0);
  if (command == QLatin1String("set") && words.size() == 3) {
    co_await store.setString(words[1], words[2]);
  } else if (command == QLatin1String("remove") && words.size() == 2) {
    co_await store.remove(words[1]);
  } else if (command == QLatin1String("fill") && words.size() == 3) {
    for (int i = 0; i < words[2].toInt(); ++i) co_await store.setString(words[1] + QString::number(i), QString::number(i));
  } else {
    throw std::invalid_argument("unknown command");
  }
}

QCoro::Task<int> run(QString folder, QString service) {
  auto store = co_await PreferencesStore::open(folder, std::make_shared<SecretVault>(service));
  answer(QStringLiteral("open"));
  for (std::string text; std::getline(std::cin, text);) {
    const QStringList words = QString::fromStdString(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.value(0) == QLatin1String("get") && words.size() == 2) {
      const auto value = store->getString(words[1]);
      answer(value ? QStringLiteral("= ") + *value : QStringLiteral("absent"));
      continue;
    }
    try {
      co_await perform(*store, words);
      answer(QStringLiteral("ok"));
    } catch (const std::exception& e) {
      answer(QStringLiteral("error: ") + QString::fromUtf8(e.what()));
    }
  }
  co_return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s FOLDER KEYCHAIN_SERVICE\n", argv[0]);
    return 2;
  }
  auto task = [&]() -> QCoro::Task<void> {
    int code = 1;
    try {
      code = co_await run(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
    } catch (const std::exception& e) {
      std::fprintf(stderr, "preferences_peer: %s\n", e.what());
    }
    QCoreApplication::exit(code);
  };
  QTimer::singleShot(0, &app, [&] { task(); });
  return app.exec();
}
