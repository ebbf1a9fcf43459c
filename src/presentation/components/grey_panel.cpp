/*
 * Fills the panel's whole rectangle with its fixed colour on every repaint.
 */
#include "presentation/components/grey_panel.h"

#include <QPainter>

void GreyPanel::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.fillRect(rect(), colour());
  QWidget::paintEvent(event);
}
