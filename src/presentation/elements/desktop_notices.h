#pragma once
// Messages meant to reach the person while the program is not in front: the desktop's own
// notifications (freedesktop notifications, through the system tray) where the desktop has
// them, else the window's bottom notice.

#include <QString>

class QWidget;

namespace desktop_notices {

// `anchor` is any widget of the program's window: a click on the desktop notification brings
// that window forward, and the fallback notice shows in it (as plain text). True when the desktop
// took it.
bool show(QWidget* anchor, const QString& title, const QString& text);

// The body a desktop notification is sent with: notification servers read a subset of HTML in
// the body (the title is plain text), and the text carries rig ids, so it is escaped to show as
// it is.
QString body(const QString& text);

}  // namespace desktop_notices
