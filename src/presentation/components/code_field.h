#pragma once
// Six underlined digit cells. Only digits go in; the cell being typed in has a red cursor and
// underline, empty cells are underlined white, filled cells white or red while in error.

#include <QLineEdit>

class CursorBlink;

class CodeField : public QLineEdit {
  Q_OBJECT
 public:
  static constexpr int kLength = 6;
  explicit CodeField(QWidget* parent = nullptr);
  void setError(bool error);
  bool hasError() const { return error_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  QRect cellRect(int index) const;
  bool error_ = false;
  CursorBlink* blink_;
};
