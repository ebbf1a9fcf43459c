#pragma once
// The blinking of a cursor that a field draws itself (the sign-in fields draw theirs in red).

#include <QObject>
#include <QTimer>

class QWidget;

class CursorBlink : public QObject {
  Q_OBJECT
 public:
  explicit CursorBlink(QWidget* field);
  bool visible() const { return visible_; }
  void start();    // on focus in
  void stop();     // on focus out
  void restart();  // after typing: shown at once

 private:
  QWidget* field_;
  QTimer timer_;
  bool visible_ = true;
};
