#pragma once
// The sign-in screens' text field: white text, a red cursor, a rounded outline that is dimmer
// when idle, brighter when focused and red while the field shows an error.

#include <QLineEdit>

class CursorBlink;

class BrandLineEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit BrandLineEdit(const QString& hint, QWidget* parent = nullptr);
  void setError(bool error);
  bool hasError() const { return error_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void restyle();
  void applyColours();
  bool applying_ = false;
  bool error_ = false;
  CursorBlink* blink_;
};
