#pragma once
// The few symbols the program draws itself (no icon theme is assumed on the machine).

#include <QColor>
#include <QIcon>

namespace icons {

QIcon sun(const QColor& colour);
QIcon moon(const QColor& colour);
QIcon eye(const QColor& colour);
QIcon eyeOff(const QColor& colour);
QIcon backArrow(const QColor& colour);
QIcon forwardArrow(const QColor& colour);
QIcon error(const QColor& colour);
QIcon refresh(const QColor& colour);
QIcon dragHandle(const QColor& colour);

}  // namespace icons
