/*
 * Shows a line edit as a row of separate digit cells. QLineEdit still does the editing, length
 * limit and validation, while paintEvent replaces its drawing completely and reads only the text,
 * focus, error flag and blink phase. All cell positions come from cellRect, so painting follows
 * the current width.
 */
#include "presentation/components/code_field.h"

#include "presentation/styles/theme_text_style.h"

#include "presentation/components/cursor_blink.h"

#include <QApplication>
#include <QPainter>
#include <QRegularExpressionValidator>

namespace {
const QColor kRed(0xF6, 0x37, 0x37);
constexpr int kCellWidth = 40;
constexpr int kCellHeight = 50;
}  // namespace

CodeField::CodeField(QWidget* parent) : QLineEdit(parent), blink_(new CursorBlink(this)) {
  setMaxLength(kLength);
  setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,6}")), this));
  setInputMethodHints(Qt::ImhDigitsOnly);
  setAccessibleName(QStringLiteral("Code"));
  setFont(ThemeTextStyle::textH3().font);
  setFrame(false);
  setContextMenuPolicy(Qt::NoContextMenu);
  connect(this, &QLineEdit::textChanged, blink_, &CursorBlink::restart);
}

// Gaps of 16 give 6 * 40 + 5 * 16 = 320 pixels; the minimum below uses gaps of 4, which gives 260.
QSize CodeField::sizeHint() const { return {kLength * kCellWidth + (kLength - 1) * 16, kCellHeight}; }
QSize CodeField::minimumSizeHint() const { return {kLength * kCellWidth + (kLength - 1) * 4, kCellHeight}; }

void CodeField::setError(bool error) {
  if (error_ == error) return;
  error_ = error;
  update();
}

void CodeField::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  blink_->start();
  update();
}

void CodeField::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  blink_->stop();
  update();
}

// At width 323 the gap is (323 - 240) / 5 = 16, the row takes 320 and starts at x = 1, so the
// rounding remainder is split between the sides. Below 240 the gap stays 0 and left turns
// negative, cutting both ends of the row equally.
QRect CodeField::cellRect(int index) const {
  // Cells spread over the width with even space between them.
  const int gap = kLength > 1 ? std::max(0, (width() - kLength * kCellWidth) / (kLength - 1)) : 0;
  const int used = kLength * kCellWidth + (kLength - 1) * gap;
  const int left = (width() - used) / 2;
  return {left + index * (kCellWidth + gap), (height() - kCellHeight) / 2, kCellWidth, kCellHeight};
}

// The base paintEvent is deliberately not called, since it would draw its own text and cursor over
// the cells.
void CodeField::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setFont(ThemeTextStyle::textH3().font);
  const QString digits = text();
  // The current cell follows the number of digits, not the edit's cursor position. With six digits
  // it is clamped to index 5, and the size check below then keeps the full row from being marked
  // as still being typed in.
  const int current = std::min(static_cast<int>(digits.size()), kLength - 1);
  for (int i = 0; i < kLength; ++i) {
    const QRect cell = cellRect(i);
    const bool filled = i < digits.size();
    QColor underline = Qt::white;
    if (hasFocus() && i == current && digits.size() < kLength) underline = kRed;
    else if (filled && error_) underline = kRed;
    p.fillRect(QRect(cell.left(), cell.bottom() - 1, cell.width(), 2), underline);
    if (filled) {
      p.setPen(Qt::white);
      p.drawText(cell.adjusted(0, 0, 0, -4), Qt::AlignCenter, digits.mid(i, 1));
    } else if (hasFocus() && i == current && blink_->visible()) {
      p.fillRect(QRect(cell.center().x(), cell.top() + 10, 2, cell.height() - 20), kRed);
    }
  }
}
