/*
 * Draws each symbol from vector shapes and returns it as a QIcon. Each public function hands a
 * paint lambda to draw(), which runs it once for every pixmap size, so the lambda has to set its
 * own pen and brush. Coordinates lie on a 24 by 24 canvas whose y axis points down. The colour is
 * painted into the pixmaps, so another colour needs a new icon.
 */
#include "presentation/elements/icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QtMath>
#include <functional>

namespace icons {

namespace {

// Draws on a 24-unit canvas at a few device sizes.
QIcon draw(const std::function<void(QPainter&)>& paint) {
  QIcon icon;
  for (int size : {18, 24, 36, 48}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Shapes and line widths scale together: at size 36 the factor is 1.5, so a 2-unit line comes
    // out 3 pixels wide.
    painter.scale(size / 24.0, size / 24.0);
    paint(painter);
    // Painting has to end before the pixmap is copied into the icon.
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

QPen pen(const QColor& colour, double width = 2.0) {
  QPen p(colour, width);
  p.setCapStyle(Qt::RoundCap);
  p.setJoinStyle(Qt::RoundJoin);
  return p;
}

void eyeShape(QPainter& p, const QColor& colour) {
  p.setPen(pen(colour));
  p.setBrush(Qt::NoBrush);
  QPainterPath outline;
  outline.moveTo(2, 12);
  outline.cubicTo(5, 6, 9, 5, 12, 5);
  outline.cubicTo(15, 5, 19, 6, 22, 12);
  outline.cubicTo(19, 18, 15, 19, 12, 19);
  outline.cubicTo(9, 19, 5, 18, 2, 12);
  p.drawPath(outline);
  p.drawEllipse(QPointF(12, 12), 3.2, 3.2);
}

}  // namespace

QIcon sun(const QColor& colour) {
  return draw([colour](QPainter& p) {
    p.setPen(pen(colour));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(12, 12), 4.5, 4.5);
    for (int i = 0; i < 8; ++i) {
      const double a = i * M_PI / 4;
      // Ray i runs from radius 7.5 to radius 10; i = 2 gives a quarter turn, so it goes from (12,
      // 19.5) down to (12, 22).
      p.drawLine(QPointF(12 + 7.5 * std::cos(a), 12 + 7.5 * std::sin(a)), QPointF(12 + 10 * std::cos(a), 12 + 10 * std::sin(a)));
    }
  });
}

QIcon moon(const QColor& colour) {
  return draw([colour](QPainter& p) {
    QPainterPath disc;
    disc.addEllipse(QPointF(12, 12), 9, 9);
    QPainterPath bite;
    bite.addEllipse(QPointF(17, 8), 8, 8);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    // Cutting the circle around (17, 8) out of the disc leaves a crescent that opens to the upper
    // right.
    p.drawPath(disc.subtracted(bite));
  });
}

QIcon eye(const QColor& colour) {
  return draw([colour](QPainter& p) { eyeShape(p, colour); });
}

QIcon eyeOff(const QColor& colour) {
  return draw([colour](QPainter& p) {
    eyeShape(p, colour);
    p.setPen(pen(colour));
    p.drawLine(QPointF(4, 3), QPointF(20, 21));
  });
}

QIcon backArrow(const QColor& colour) {
  return draw([colour](QPainter& p) {
    p.setPen(pen(colour));
    p.drawLine(QPointF(20, 12), QPointF(4, 12));
    p.drawLine(QPointF(4, 12), QPointF(11, 5));
    p.drawLine(QPointF(4, 12), QPointF(11, 19));
  });
}

QIcon forwardArrow(const QColor& colour) {
  return draw([colour](QPainter& p) {
    p.setPen(pen(colour));
    p.drawLine(QPointF(4, 12), QPointF(20, 12));
    p.drawLine(QPointF(20, 12), QPointF(13, 5));
    p.drawLine(QPointF(20, 12), QPointF(13, 19));
  });
}

QIcon error(const QColor& colour) {
  return draw([colour](QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(QPointF(12, 12), 10, 10);
    p.setPen(pen(Qt::white, 2.4));
    p.drawLine(QPointF(12, 7), QPointF(12, 13));
    // A point drawn with a round cap is a filled dot as wide as the pen, here 2.4 units.
    p.drawPoint(QPointF(12, 16.8));
  });
}

QIcon refresh(const QColor& colour) {
  return draw([colour](QPainter& p) {
    p.setPen(pen(colour));
    // Angles count in sixteenths of a degree, counter-clockwise from three o'clock: 60 plus 290
    // ends at 350, which leaves a gap of 70 degrees.
    p.setBrush(Qt::NoBrush);
    // An almost closed circle with an arrow head at its open end.
    p.drawArc(QRectF(4.5, 4.5, 15, 15), 60 * 16, 290 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    QPainterPath head;
    head.moveTo(19.5, 3.5);
    head.lineTo(19.5, 10.0);
    head.lineTo(13.0, 10.0);
    head.closeSubpath();
    p.drawPath(head);
  });
}

QIcon dragHandle(const QColor& colour) {
  return draw([colour](QPainter& p) {
    p.setPen(pen(colour));
    p.drawLine(QPointF(4, 9), QPointF(20, 9));
    p.drawLine(QPointF(4, 15), QPointF(20, 15));
  });
}

}  // namespace icons
