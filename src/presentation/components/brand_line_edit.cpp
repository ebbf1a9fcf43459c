/*
 * Draws a line edit in a fixed look that does not follow the application theme. A shared proxy
 * style hides the toolkit's cursor, the base class paints the text, and paintEvent then adds the
 * outline and a red cursor on top. Focus, error state and the blink object each only change state
 * and request a repaint, so the look is worked out afresh from them in paintEvent.
 */
#include "presentation/components/brand_line_edit.h"

#include "presentation/styles/theme_text_style.h"

#include "presentation/components/cursor_blink.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QStyleFactory>

namespace {

const QColor kRed(0xF6, 0x37, 0x37);

// The toolkit draws the cursor in the text colour; this field draws its own red one instead,
// and hides passwords behind bullets.
class CursorlessStyle : public QProxyStyle {
 public:
  CursorlessStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}
  int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
    // A width of zero makes the base class paint no cursor, leaving room for the one drawn in
    // paintEvent.
    if (metric == PM_TextCursorWidth) return 0;
    return QProxyStyle::pixelMetric(metric, option, widget);
  }
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget, QStyleHintReturn* data) const override {
    if (hint == SH_LineEdit_PasswordCharacter) return 0x2022;  // "•"
    return QProxyStyle::styleHint(hint, option, widget, data);
  }
};

QStyle* cursorlessStyle() {
  // One instance serves every field and is never deleted: QWidget::setStyle does not take
  // ownership, so the style has to outlive all the fields using it.
  static CursorlessStyle* style = new CursorlessStyle();
  return style;
}

}  // namespace

BrandLineEdit::BrandLineEdit(const QString& hint, QWidget* parent) : QLineEdit(parent), blink_(new CursorBlink(this)) {
  setPlaceholderText(hint);
  setAccessibleName(hint);
  setFont(ThemeTextStyle::textB2().font);
  setStyle(cursorlessStyle());
  setFrame(false);
  setTextMargins(12, 0, 12, 0);
  setMinimumHeight(56);
  ensurePolished();
  applyColours();
  connect(this, &QLineEdit::cursorPositionChanged, blink_, &CursorBlink::restart);
  restyle();
}

void BrandLineEdit::applyColours() {
  // setPalette delivers a PaletteChange to changeEvent before it returns; the flag keeps that
  // event from calling this method again.
  applying_ = true;
  QPalette p = palette();
  p.setColor(QPalette::Text, Qt::white);
  p.setColor(QPalette::PlaceholderText, ThemeTextStyle::textB2().color);
  p.setColor(QPalette::Base, Qt::transparent);
  setPalette(p);
  applying_ = false;
}

void BrandLineEdit::changeEvent(QEvent* event) {
  QLineEdit::changeEvent(event);
  // The sign-in look is the same in both themes: keep it when the application's palette changes.
  if (event->type() == QEvent::PaletteChange && !applying_) applyColours();
}

void BrandLineEdit::setError(bool error) {
  if (error_ == error) return;
  error_ = error;
  restyle();
}

void BrandLineEdit::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  blink_->start();
  restyle();
}

void BrandLineEdit::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  blink_->stop();
  restyle();
}

void BrandLineEdit::restyle() { update(); }

void BrandLineEdit::paintEvent(QPaintEvent* event) {
  QLineEdit::paintEvent(event);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Light enough to stand out from the dark card (at least 3:1) when idle, brighter with focus.
  QColor outline = hasFocus() ? QColor(255, 255, 255) : QColor(176, 176, 176);
  outline.setAlphaF(hasFocus() ? 0.88 : 0.62);
  // Replaces the whole colour, alpha included, so an error looks the same with and without focus.
  if (error_) outline = kRed;
  p.setPen(QPen(outline, 1));
  p.setBrush(Qt::NoBrush);
  // The half-pixel inset centres the 1-pixel pen on whole pixels: at width 200 the outline runs
  // from 0.5 to 199.5 and stays sharp and unclipped.
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
  if (!hasFocus() || !blink_->visible()) return;
  const QRect r = cursorRect();
  // Two pixels shorter at each end than the cursor rectangle: a height of 20 gives a bar of 16.
  p.fillRect(QRect(r.center().x(), r.top() + 2, 2, r.height() - 4), kRed);
}
