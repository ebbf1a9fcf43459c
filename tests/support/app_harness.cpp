/*
 * Runs the program's real start-up for a test and takes it down again. start() turns a temporary
 * configuration into start-up options, keeps the resulting runtime, shows its window and waits for
 * the splash to go. The accessors then read that runtime until stop() releases it. currentScreen()
 * needs a started harness, whereas window() gives null without one.
 */
#include "support/app_harness.h"

#include "app/blocs/app_bloc.h"
#include "shell/my_app.h"
#include "shell/root_route_view.h"
#include "presentation/navigation/router.h"
#include "app/service_registry.h"
#include "shell/splash.h"
#include "shell/window_placement.h"
#include "infrastructure/core/work_in_flight.h"
#include "support/qt_wait.h"

#include <QDir>
#include <QPixmap>
#include <QTest>

AppHarness::AppHarness(const QString& marketUrl) : marketUrl_(marketUrl) {}

AppHarness::~AppHarness() { stop(); }

void AppHarness::start(Placement placement) {
  StartupOptions options;
  options.configDir = config_.path();
  options.keychainService = config_.service();
  options.endpoints = Endpoints::forMarketUrl(marketUrl_);
  options.vault = vault_;
  runtime_ = test_support::await(startApplication(options));
  if (placement == Placement::AsTheProgram) {
    window_placement::restoreAndShow(runtime_->root.get(), *runtime_->store);
  } else {
    runtime_->root->resize(1280, 800);
    runtime_->root->show();
  }
  test_support::waitUntil([] { return !splash::isShown(); });
  QCoreApplication::processEvents();
}

void AppHarness::stop() {
  if (runtime_) {
    // Screens go first; then requests still in flight finish while the repositories they
    // resume into still exist.
    runtime_->root.reset();
    test_support::waitUntil([] { return work_in_flight::count() == 0; }, 10000);
  }
  // Also reached when nothing is running, so the destructor can call stop() again after a test
  // already has.
  runtime_.reset();
  ServiceRegistry::instance().reset();
  // Objects given to deleteLater() would otherwise wait for an event loop; a null receiver means
  // those of every object.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QWidget* AppHarness::window() const { return runtime_ ? runtime_->root.get() : nullptr; }

QWidget* AppHarness::currentScreen() const {
  auto* top = runtime_->root->router()->currentWidget();
  if (auto* root = qobject_cast<RootRouteView*>(top)) return root->content();
  return top;
}

void AppHarness::screenshot(const QString& name) const { screenshot(name, window()); }

void AppHarness::screenshot(const QString& name, QWidget* widget) const {
  const QString dir = qEnvironmentVariable("BRIMVALE_SCREENSHOT_DIR");
  // Without the variable or a widget nothing happens, so tests can ask for pictures
  // unconditionally.
  if (dir.isEmpty() || !widget) return;
  QTest::qWait(250);  // let a theme change finish fading in
  QDir().mkpath(dir);
  widget->grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
}
