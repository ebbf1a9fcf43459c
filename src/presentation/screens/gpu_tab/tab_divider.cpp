/*
 * Turns mouse drags and the Up and Down keys into signals that carry a vertical step. A left press
 * starts a drag and stores the pointer's height, each move sends the difference from the stored
 * height and stores the new one, and the release sends the rest and then the end signal. The
 * widget doesn't move itself; that is left to whoever receives the signals.
 */
#include "presentation/screens/gpu_tab/tab_divider.h"

#include "presentation/elements/icons.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>

TabDivider::TabDivider(QWidget* parent) : QWidget(parent), background_(Qt::black), handle_(Qt::white) {
  setObjectName(QStringLiteral("ordersDivider"));
  setCursor(Qt::SizeVerCursor);
  setAccessibleName(QStringLiteral("Resize the orders pane"));
  setFocusPolicy(Qt::StrongFocus);
}

void TabDivider::setColours(const QColor& background, const QColor& handle) {
  background_ = background;
  handle_ = handle;
  update();
}

void TabDivider::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), background_);
  // The handle is taller than the bar; its middle part is what shows.
  const int side = 24;
  const QPixmap pixmap = icons::dragHandle(handle_).pixmap(side, side);
  painter.drawPixmap(QPoint((width() - side) / 2, (height() - side) / 2), pixmap);
  if (hasFocus()) {
    painter.setPen(QPen(handle_, 1, Qt::DotLine));
    // The outline of drawRect() falls one pixel beyond the rectangle on the right and at the
    // bottom, so it is shrunk to stay visible.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
  }
}

void TabDivider::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  dragging_ = true;
  // Screen coordinates, because the bar may itself move during the drag, which would distort
  // positions measured from the widget.
  lastY_ = event->globalPosition().y();
  event->accept();
}

void TabDivider::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_) return QWidget::mouseMoveEvent(event);
  const double y = event->globalPosition().y();
  const double dy = y - lastY_;
  lastY_ = y;
  if (dy != 0) Q_EMIT dragged(dy);
  event->accept();
}

void TabDivider::mouseReleaseEvent(QMouseEvent* event) {
  if (!dragging_ || event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  dragging_ = false;
  // The steps add up to the whole way: pressed at 100, moved to 110 and 125, released at 127 sends
  // 10, 15 and 2.
  const double dy = event->globalPosition().y() - lastY_;
  if (dy != 0) Q_EMIT dragged(dy);
  Q_EMIT dragEnded();
  event->accept();
}

void TabDivider::keyPressEvent(QKeyEvent* event) {
  constexpr double kStep = 16;
  if (event->key() != Qt::Key_Up && event->key() != Qt::Key_Down) return QWidget::keyPressEvent(event);
  Q_EMIT dragged(event->key() == Qt::Key_Up ? -kStep : kStep);
  Q_EMIT dragEnded();
  event->accept();
}
