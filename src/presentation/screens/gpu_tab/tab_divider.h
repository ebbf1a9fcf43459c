#pragma once
// The bar between the servers grid and the orders grid: dragged up or down it moves the share
// of the height the orders grid gets. Reports the drag step by step and once when it ends.
// With the keyboard focus, the Up and Down keys move it in steps, each step a whole drag.

#include <QWidget>

class TabDivider : public QWidget {
  Q_OBJECT
 public:
  explicit TabDivider(QWidget* parent = nullptr);
  void setColours(const QColor& background, const QColor& handle);

 Q_SIGNALS:
  void dragged(double dy);  // positive downwards
  void dragEnded();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QColor background_;
  QColor handle_;
  bool dragging_ = false;
  double lastY_ = 0;
};
