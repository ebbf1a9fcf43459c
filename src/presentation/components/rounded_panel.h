#pragma once
// A plain panel with a rounded, filled background. Painted directly rather than through a
// style sheet, so the fields inside keep their own look.

#include <QColor>
#include <QWidget>

class RoundedPanel : public QWidget {
  Q_OBJECT
 public:
  RoundedPanel(QColor colour, int radius, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor colour_;
  int radius_;
};
