/*
 * Copies the root window of a named X display into a QImage, pixel by pixel, over a connection
 * that is opened and closed within the one call.
 */
#include "support/x_screen.h"

#include <QByteArray>

// Xlib's macros (None, Bool, Status…) stay in this file.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace x_screen {

QImage grab(const QString& display, const QString& authority) {
  // Xlib finds the authority file through the environment only.
  const QByteArray previous = qgetenv("XAUTHORITY");
  // The variable is process-wide, so it is changed only around the open call; a null previous
  // value means it was unset, which differs from set but empty.
  qputenv("XAUTHORITY", authority.toLocal8Bit());
  Display* connection = XOpenDisplay(display.toLocal8Bit().constData());
  if (previous.isNull()) qunsetenv("XAUTHORITY");
  else qputenv("XAUTHORITY", previous);
  if (!connection) return {};
  const Window root = DefaultRootWindow(connection);
  XWindowAttributes attributes;
  XGetWindowAttributes(connection, root, &attributes);
  XImage* image = XGetImage(connection, root, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  QImage out;
  if (image) {
    out = QImage(attributes.width, attributes.height, QImage::Format_RGB32);
    for (int y = 0; y < attributes.height; ++y) {
      auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
      for (int x = 0; x < attributes.width; ++x) {
        const unsigned long pixel = XGetPixel(image, x, y);
        // The shifts fit masks of 0xff0000, 0xff00 and 0xff: a pixel of 0x336699 gives red 0x33,
        // green 0x66 and blue 0x99.
        line[x] = qRgb(static_cast<int>((pixel & image->red_mask) >> 16), static_cast<int>((pixel & image->green_mask) >> 8),
                       static_cast<int>(pixel & image->blue_mask));
      }
    }
    XDestroyImage(image);
  }
  XCloseDisplay(connection);
  return out;
}

}  // namespace x_screen
