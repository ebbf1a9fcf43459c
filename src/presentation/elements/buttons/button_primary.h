#pragma once
// The red primary button of the sign-in screens: a label, or a spinning ring while loading.
// It stays pressable while loading.

#include <QAbstractButton>
#include <QTimer>

class ButtonPrimary : public QAbstractButton {
  Q_OBJECT
 public:
  explicit ButtonPrimary(const QString& label, QWidget* parent = nullptr);

  void setLoading(bool loading);
  bool isLoading() const { return loading_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool loading_ = false;
  int angle_ = 0;
  QTimer spin_;
};
