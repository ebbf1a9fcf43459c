#pragma once
// A plain area on the light grey (#EEEEEE) the paged lending halves sit on, in both themes.
// Painted, not set through the palette, so the widgets inside keep the theme's colours.

#include <QWidget>

class GreyPanel : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;
  static QColor colour() { return QColor(0xEE, 0xEE, 0xEE); }

 protected:
  void paintEvent(QPaintEvent* event) override;
};
