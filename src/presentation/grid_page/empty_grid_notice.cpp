/*
 * Shows a message and one button in the upper part of a grid, for when there are no rows to show.
 * showWhy() sets the text and the action, places the notice and brings it to the front; clear()
 * hides it and drops the action. While shown, it is placed again whenever the grid is resized.
 */
#include "presentation/grid_page/empty_grid_notice.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Below the titles and the filter row, so they stay usable.
constexpr int kTopClearance = 72;
constexpr int kWidth = 420;
}  // namespace

EmptyGridNotice::EmptyGridNotice(QWidget* grid) : QWidget(grid) {
  setObjectName(QStringLiteral("emptyGridNotice"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 12, 12, 12);
  column->setSpacing(10);
  text_ = new QLabel(this);
  text_->setObjectName(QStringLiteral("emptyGridText"));
  text_->setWordWrap(true);
  text_->setAlignment(Qt::AlignCenter);
  text_->setTextFormat(Qt::PlainText);  // a failure's text comes from outside
  column->addWidget(text_);
  action_ = new QPushButton(this);
  action_->setObjectName(QStringLiteral("emptyGridAction"));
  action_->setCursor(Qt::PointingHandCursor);
  column->addWidget(action_, 0, Qt::AlignCenter);
  connect(action_, &QPushButton::clicked, this, [this] {
    // Through a copy: acting may clear the notice.
    const std::function<void()> act = act_;
    if (act) act();
  });
  grid->installEventFilter(this);
  hide();
}

void EmptyGridNotice::showWhy(const QString& text, const QString& action, std::function<void()> act) {
  text_->setText(text);
  action_->setText(action);
  action_->setAccessibleName(action);
  act_ = std::move(act);
  // Resizes are ignored while the notice is hidden, so its place has to be worked out afresh
  // before it is shown.
  place();
  show();
  raise();
}

void EmptyGridNotice::clear() {
  hide();
  // Releases whatever the action captured, instead of holding it until the next notice.
  act_ = nullptr;
}

// isHidden() looks at this widget alone, so the text is also reported while the grid itself is not
// on screen.
QString EmptyGridNotice::text() const { return isHidden() ? QString() : text_->text(); }

bool EmptyGridNotice::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parent() && event->type() == QEvent::Resize && !isHidden()) place();
  return QWidget::eventFilter(watched, event);
}

void EmptyGridNotice::place() {
  const QWidget* grid = parentWidget();
  // Keeps 8 pixels free on each side of a narrow grid: 300 wide gives 284, while 1000 wide gives
  // the full 420.
  const int width = std::min(kWidth, std::max(0, grid->width() - 16));
  const int height = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
  // In a grid 100 high, a notice 60 high starts at 40 instead of 72; one taller than the grid
  // starts at 0.
  const int top = std::max(0, std::min(kTopClearance, grid->height() - height));
  setGeometry((grid->width() - width) / 2, top, width, height);
}
