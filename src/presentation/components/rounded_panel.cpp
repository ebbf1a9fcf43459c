/*
 * Fills the widget's whole rectangle with one colour on each paint, leaving the corners outside
 * the radius unpainted.
 */
#include "presentation/components/rounded_panel.h"

#include <QPainter>
#include <QPainterPath>

RoundedPanel::RoundedPanel(QColor colour, int radius, QWidget* parent)
    : QWidget(parent), colour_(colour), radius_(radius) {}

void RoundedPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), radius_, radius_);
  p.fillPath(path, colour_);
}
