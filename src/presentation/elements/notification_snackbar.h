#pragma once
// The sign-in screens' error card at the top of the window. Each call adds its own card, which
// disappears 5 seconds later; cards stack downwards and are never merged.

#include <QString>

class QWidget;

class NotificationSnackbar {
 public:
  static void show(QWidget* place, const QString& message);
  // Messages of the cards shown now in `place`'s window, top first.
  static QStringList shown(QWidget* place);
};
