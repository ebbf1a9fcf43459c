/*
 * Toggles a visibility flag on a timer and repaints the field, which reads the flag when it draws
 * its cursor.
 */
#include "presentation/components/cursor_blink.h"

#include <QApplication>
#include <QWidget>

CursorBlink::CursorBlink(QWidget* field) : QObject(field), field_(field) {
  // cursorFlashTime covers a full on-and-off cycle, so 1000 ms toggles every 500.
  timer_.setInterval(QApplication::cursorFlashTime() > 0 ? QApplication::cursorFlashTime() / 2 : 500);
  connect(&timer_, &QTimer::timeout, this, [this] {
    visible_ = !visible_;
    field_->update();
  });
}

void CursorBlink::start() {
  visible_ = true;
  timer_.start();
  field_->update();
}

void CursorBlink::stop() {
  timer_.stop();
  field_->update();
}

void CursorBlink::restart() {
  visible_ = true;
  // Starting an active timer begins its interval anew; a stopped one stays stopped, so text set
  // without focus starts no blinking.
  if (timer_.isActive()) timer_.start();
  field_->update();
}
