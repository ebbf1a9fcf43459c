#pragma once
// The pixels of an X display's screen, as a person sees them, for end-to-end tests that run the
// program on a display of its own.

#include <QImage>
#include <QString>

namespace x_screen {

// The whole screen of `display` (":99"), with the X authority file of that display; a null
// image when the display cannot be reached.
QImage grab(const QString& display, const QString& authority);

}  // namespace x_screen
