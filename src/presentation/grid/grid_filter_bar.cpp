/*
 * Builds and paints the one-line bar that tells how many rows a filter leaves and which conditions
 * apply out of sight, with one button to edit the filter and one to reset it. The bar decides
 * nothing itself: setState brings in the numbers and texts, and clicks leave as signals for the
 * owner. The full condition text is kept apart from the label, so that elide can cut it afresh
 * whenever the state or the width changes.
 */
#include "presentation/grid/grid_filter_bar.h"

#include "foundation/number_pattern.h"
#include "presentation/elements/tooltip_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <algorithm>
#include <initializer_list>

GridFilterBar::GridFilterBar(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("gridFilterBar"));
  setFixedHeight(kHeight);
  count_ = new QLabel(this);
  count_->setObjectName(QStringLiteral("gridFilterCount"));
  unseen_ = new QLabel(this);
  unseen_->setObjectName(QStringLiteral("gridFilterUnseen"));
  unseen_->setTextFormat(Qt::PlainText);  // filter values: typed, saved or picked from the rows
  unseen_->setMinimumWidth(0);
  // A label asks for the width of its text, so a long list of conditions would push the bar wider.
  // Ignoring that wish lets the layout give it whatever the count and the buttons leave over.
  unseen_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  edit_ = new QToolButton(this);
  edit_->setObjectName(QStringLiteral("gridFilterEdit"));
  edit_->setAutoRaise(true);
  edit_->setCursor(Qt::PointingHandCursor);
  reset_ = new QToolButton(this);
  reset_->setObjectName(QStringLiteral("gridFilterReset"));
  reset_->setAutoRaise(true);
  reset_->setCursor(Qt::PointingHandCursor);
  connect(edit_, &QToolButton::clicked, this, &GridFilterBar::editRequested);
  connect(reset_, &QToolButton::clicked, this, &GridFilterBar::resetRequested);

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(8, 0, 4, 0);
  layout->setSpacing(12);
  layout->addWidget(count_);
  layout->addWidget(unseen_, 1);
  layout->addWidget(edit_);
  layout->addWidget(reset_);
}

void GridFilterBar::setConfig(const GridConfig& config) {
  config_ = config;
  edit_->setText(config_.texts.setFilter);
  edit_->setAccessibleName(config_.texts.setFilter);
  reset_->setText(config_.texts.resetFilter);
  reset_->setAccessibleName(config_.texts.resetFilter);
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, config_.gridBackground);
  p.setColor(QPalette::WindowText, config_.cellTextStyle.color);
  p.setColor(QPalette::ButtonText, config_.activatedBorderColor);
  setPalette(p);
  QFont f = font();
  // Two pixels below the cell text but not under 11: a size of 14 gives 12, while 12 gives 11
  // instead of 10.
  f.setPixelSize(std::max(11, config_.cellTextStyle.pointSize - 2));
  for (QWidget* w : std::initializer_list<QWidget*>{count_, unseen_, edit_, reset_}) w->setFont(f);
  QFont bold = f;
  bold.setWeight(QFont::DemiBold);
  count_->setFont(bold);
  update();
}

void GridFilterBar::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  // The line sits under the last row: a rule in the grid's border colour sets it apart.
  QPainter painter(this);
  painter.setPen(config_.gridBorderColor);
  painter.drawLine(0, 0, width() - 1, 0);
}

void GridFilterBar::setState(std::size_t shown, std::size_t total, const QStringList& unseen) {
  static const text_forms::NumberPattern grouped(QStringLiteral("#,###"));
  count_->setText(QStringLiteral("%1 of %2 rows").arg(grouped.format(static_cast<double>(shown)), grouped.format(static_cast<double>(total))));
  // An empty list gives an empty string without the leading words, so the label goes blank.
  unseenFull_ = unseen.isEmpty() ? QString() : QStringLiteral("Also filtered: ") + unseen.join(QStringLiteral("; "));
  unseen_->setToolTip(tooltip_text::plain(unseenFull_));
  unseen_->setAccessibleName(unseenFull_);
  elide();
}

QString GridFilterBar::countText() const { return count_->text(); }
QString GridFilterBar::unseenText() const { return unseenFull_; }

void GridFilterBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  elide();
}

void GridFilterBar::elide() {
  // Cut from the full text, not from what the label shows, so a bar made wider gets its lost words
  // back.
  unseen_->setText(unseen_->fontMetrics().elidedText(unseenFull_, Qt::ElideRight, std::max(0, unseen_->width())));
}
