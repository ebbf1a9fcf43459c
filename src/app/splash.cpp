/*
 * Tracks one splash screen at a time; the QPointer becomes null by itself if the screen is
 * destroyed elsewhere, so remove() can be repeated.
 */
#include "app/splash.h"

#include <QPointer>
#include <QSplashScreen>

namespace splash {

namespace {
QPointer<QSplashScreen>& current() {
  static QPointer<QSplashScreen> screen;
  return screen;
}
}  // namespace

void preserve(QSplashScreen* screen) {
  remove();
  current() = screen;
}

void remove() {
  if (auto* screen = current().data()) {
    screen->close();
    screen->deleteLater();
  }
  current() = nullptr;
}

bool isShown() { return current() != nullptr; }

}  // namespace splash
