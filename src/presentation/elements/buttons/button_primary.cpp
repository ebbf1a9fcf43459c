/*
 * Paints a push button by hand: a rounded box whose shade follows hover and press, a focus
 * outline, then either the label or a turning arc. setLoading() starts and stops the timer that
 * advances angle_, and paintEvent() reads loading_ to choose what to draw.
 */
#include "presentation/elements/buttons/button_primary.h"

#include "presentation/styles/theme_text_style.h"

#include <QPainter>
#include <QPainterPath>

namespace {
const QColor kRed(0xF6, 0x37, 0x37);
}

ButtonPrimary::ButtonPrimary(const QString& label, QWidget* parent) : QAbstractButton(parent) {
  setText(label);
  setAccessibleName(label);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  spin_.setInterval(16);
  connect(&spin_, &QTimer::timeout, this, [this] {
    // At 8 degrees every 16 ms a full turn takes 45 ticks, about 720 ms.
    angle_ = (angle_ + 8) % 360;
    update();
  });
}

void ButtonPrimary::setLoading(bool loading) {
  if (loading_ == loading) return;
  loading_ = loading;
  setAccessibleDescription(loading ? QStringLiteral("Loading") : QString());
  if (loading) spin_.start();
  else spin_.stop();
  update();
}

QSize ButtonPrimary::sizeHint() const {
  const auto& style = ThemeTextStyle::textB3();
  const int lineHeight = qRound(style.font.pixelSize() * style.lineHeight);
  return {QFontMetrics(style.font).horizontalAdvance(text()) + 48, lineHeight + 28};
}

void ButtonPrimary::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QColor fill = kRed;
  if (isDown()) fill = fill.darker(115);
  else if (underMouse()) fill = fill.lighter(108);
  QPainterPath box;
  box.addRoundedRect(QRectF(rect()), 12, 12);
  p.fillPath(box, fill);
  if (hasFocus()) {
    p.setPen(QPen(QColor(255, 255, 255, 140), 2));
    // Moved in by 1 so the 2-wide line stays inside the widget; the radius drops from 12 to 11 to
    // match.
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 11, 11);
  }
  if (loading_) {
    const QRectF ring(width() / 2.0 - 8, height() / 2.0 - 8, 16, 16);  // 20 across with the 4-wide line
    p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arcs in sixteenths of a degree, anticlockwise, so the minus turns the ring
    // clockwise; 270 leaves a quarter open.
    p.drawArc(ring, -angle_ * 16, 270 * 16);
    return;
  }
  p.setFont(ThemeTextStyle::textB3().font);
  p.setPen(Qt::white);
  p.drawText(rect(), Qt::AlignCenter, text());
}
