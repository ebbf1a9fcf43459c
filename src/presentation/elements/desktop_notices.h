#pragma once
// Messages meant to reach the person while the program is not in front: the desktop's own
// notifications (freedesktop notifications, through the system tray) where the desktop has
// them, else the window's bottom notice.

#include <QString>

class QWidget;

namespace desktop_notices {

// `anchor` is any widget of the program's window: a click on the desktop notification brings
// that window forward, and the fallback notice shows in it. True when the desktop took it.
bool show(QWidget* anchor, const QString& title, const QString& text);

}  // namespace desktop_notices
