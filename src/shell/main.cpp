// brimvale: a desktop client for the Ormix GPU marketplace.

#include "app/connection_options.h"
#include "shell/my_app.h"
#include "app/service_registry.h"
#include "shell/single_instance.h"
#include "shell/splash.h"
#include "shell/startup.h"
#include "shell/window_placement.h"
#include "infrastructure/core/allocator_settings.h"
#include "infrastructure/net/api_client.h"
#include "infrastructure/services/start_warmup.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QMessageBox>
#include <QPainter>
#include <QSplashScreen>
#include <QSvgRenderer>
#include <QTimer>
#include <cstdio>
#include <qcoro/qcorotask.h>

namespace {

QSplashScreen* makeSplash() {
  QPixmap picture(360, 220);
  picture.fill(QColor(21, 20, 26));
  QPainter painter(&picture);
  QSvgRenderer logo(QStringLiteral(":/assets/images/logo.svg"));
  logo.render(&painter, QRectF(151, 60, 58, 58));
  painter.setPen(Qt::white);
  QFont font(QStringLiteral("TT-Firs-Neue-Regular"));
  font.setPixelSize(20);
  painter.setFont(font);
  painter.drawText(QRect(0, 134, 360, 30), Qt::AlignCenter, QStringLiteral("brimvale"));
  painter.end();
  return new QSplashScreen(picture);
}

std::unique_ptr<AppRuntime> runtime;
SingleInstance* singleInstance = nullptr;

QCoro::Task<void> start(StartupOptions options) {
  try {
    runtime = co_await startApplication(std::move(options));
    window_placement::restoreAndShow(runtime->root.get(), *runtime->store);
    if (singleInstance) singleInstance->setWindow(runtime->root.get());
    // The icon is drawn from SVG at the sizes the window manager asks for: after the first
    // frame, so it does not delay it. Desktop shells take it from the desktop entry anyway.
    QTimer::singleShot(0, [] { QApplication::setWindowIcon(QIcon(QStringLiteral(":/assets/images/logo.svg"))); });
  } catch (const std::exception& e) {
    splash::remove();
    QMessageBox box(QMessageBox::Critical, QStringLiteral("brimvale"),
                    QStringLiteral("The program could not start: %1").arg(QString::fromUtf8(e.what())));
    box.setTextFormat(Qt::PlainText);
    box.exec();
    QCoreApplication::exit(1);
  }
}

}  // namespace

struct Options {
  QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")}, QStringLiteral("Print the version and exit.")};
  ConnectionOptions connection;

  void addTo(QCommandLineParser& parser) const {
    parser.setApplicationDescription(QStringLiteral("brimvale, a desktop client for the Ormix GPU marketplace."));
    parser.addHelpOption();
    parser.addOption(version);
    parser.addOptions(connection.all());
  }
};

bool asksForTextOnly(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const QByteArray arg(argv[i]);
    if (arg == "-h" || arg == "--help" || arg == "-v" || arg == "--version" || arg == "--help-all") return true;
  }
  return false;
}

int main(int argc, char** argv) {
  const Options cli;
  // --help and --version answer without a display.
  if (asksForTextOnly(argc, argv)) {
    QCoreApplication core(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("brimvale"));
    QCoreApplication::setApplicationVersion(QStringLiteral(BRIMVALE_VERSION));
    QCommandLineParser parser;
    cli.addTo(parser);
    parser.process(core);
    if (parser.isSet(cli.version)) std::printf("%s\n", BRIMVALE_VERSION);
    return 0;
  }

  // A wrong marketplace address stops the program at once, before a window (or a display) is needed.
  {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser early;
    cli.addTo(early);
    early.parse(arguments);
    if (const auto problem = cli.connection.marketUrlProblem(early, QStringLiteral("brimvale"))) {
      std::fprintf(stderr, "%s\n", qPrintable(*problem));
      return 2;
    }
  }

  // Fonts and the keyring's connection are prepared while the toolkit starts; whatever way main
  // returns, the helper is done with before the program's static objects go.
  start_warmup::start();
  struct FinishWarmup {
    ~FinishWarmup() { start_warmup::finish(); }
  } finishWarmup;

  // 1. The toolkit.
  keepFreedMemoryForReuse();
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("brimvale"));
  QApplication::setApplicationVersion(QStringLiteral(BRIMVALE_VERSION));
  QApplication::setStyle(QStringLiteral("Fusion"));
  // Ties the window to its desktop entry (its icon and name in task bars and docks).
  QGuiApplication::setDesktopFileName(QStringLiteral(BRIMVALE_APP_ID));

  QCommandLineParser parser;
  cli.addTo(parser);
  parser.process(app);

  StartupOptions options;
  if (const auto problem = cli.connection.apply(parser, options, QStringLiteral("brimvale"))) {
    std::fprintf(stderr, "%s\n", qPrintable(*problem));
    return 2;
  }

  // One window per configuration folder: a second start brings the first one forward and ends.
  SingleInstance instance(options.configDir);
  switch (instance.claim()) {
    case SingleInstance::Role::Told: return 0;
    case SingleInstance::Role::NoAnswer: std::fprintf(stderr, "brimvale: %s\n", qPrintable(instance.problem())); return 1;
    case SingleInstance::Role::First: break;
  }
  singleInstance = &instance;

  // Start-up runs until it waits for the keyring (if it needs it); the rest resumes from the
  // event loop.
  start(options);

  // 2. Keep the splash until the sign-in state is known (shown only if that takes a while).
  splash::preserveAfter(std::chrono::milliseconds(400), makeSplash);

  const int code = app.exec();
  runtime.reset();
  ServiceRegistry::instance().reset();
  return code;
}
