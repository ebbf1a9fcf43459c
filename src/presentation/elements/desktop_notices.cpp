#include "presentation/elements/desktop_notices.h"

#include "presentation/elements/notices.h"

#include <QApplication>
#include <QIcon>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QWidget>

namespace desktop_notices {

namespace {

// One icon for the whole run, made on the first message; it stays in the tray so a person can
// see the program is still watching.
QSystemTrayIcon* trayIcon(QWidget* anchor) {
  static QPointer<QSystemTrayIcon> icon;
  static QPointer<QWidget> window;
  window = anchor->window();
  if (!icon) {
    icon = new QSystemTrayIcon(qApp->windowIcon(), qApp);
    icon->setToolTip(QApplication::applicationDisplayName());
    QObject::connect(icon, &QSystemTrayIcon::messageClicked, icon, [] {
      if (!window) return;
      window->showNormal();
      window->raise();
      window->activateWindow();
    });
    icon->show();
  }
  return icon;
}

}  // namespace

QString body(const QString& text) { return text.toHtmlEscaped(); }

bool show(QWidget* anchor, const QString& title, const QString& text) {
  if (!anchor) return false;
  if (QSystemTrayIcon::isSystemTrayAvailable() && QSystemTrayIcon::supportsMessages()) {
    trayIcon(anchor)->showMessage(title, body(text), QSystemTrayIcon::Information, 10000);
    return true;
  }
  notices::show(anchor, text, std::chrono::seconds(6));
  return false;
}

}  // namespace desktop_notices
