/*
 * Holds at most one splash, either waiting on a timer or on screen, in two function-local statics.
 * Both ways of starting one call remove() first, and the timer passes it from waiting to shown.
 */
#include "shell/splash.h"

#include <QPointer>
#include <QSplashScreen>
#include <QTimer>
#include <memory>

namespace splash {

namespace {
QPointer<QSplashScreen>& current() {
  static QPointer<QSplashScreen> screen;
  return screen;
}
std::unique_ptr<QTimer>& pending() {
  static std::unique_ptr<QTimer> timer;
  return timer;
}
}  // namespace

void preserve(QSplashScreen* screen) {
  remove();
  current() = screen;
}

void preserveAfter(std::chrono::milliseconds delay, std::function<QSplashScreen*()> make) {
  remove();
  auto timer = std::make_unique<QTimer>();
  timer->setSingleShot(true);
  QObject::connect(timer.get(), &QTimer::timeout, [make = std::move(make)] {
    // The timer is still running this very lambda, so it is deleted later; deleting it here would
    // destroy `make` before its call.
    pending().release()->deleteLater();
    QSplashScreen* screen = make();
    screen->show();
    current() = screen;
  });
  timer->start(delay);
  pending() = std::move(timer);
}

void remove() {
  pending().reset();
  if (auto* screen = current().data()) {
    screen->close();
    screen->deleteLater();
  }
  current() = nullptr;
}

bool isShown() { return current() != nullptr || pending() != nullptr; }

}  // namespace splash
