/*
 * Shows the current page and passes presses of the arrows on. A press does not change
 * currentPage_: it calls the handler with the neighbouring number, and the label and arrows move
 * only when setPages() is called. setPages() calls no handler, so a handler can use it without
 * starting a loop. Pages count from 1.
 */
#include "presentation/components/pagination_controls.h"

#include "presentation/elements/icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <algorithm>
#include <limits>

namespace {

QToolButton* arrowButton(const QIcon& icon, const QString& name, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setIcon(icon);
  button->setIconSize(QSize(20, 20));
  button->setAutoRaise(true);
  button->setCursor(Qt::PointingHandCursor);
  button->setToolTip(name);
  button->setAccessibleName(name);
  return button;
}

}  // namespace

PaginationControls::PaginationControls(int currentPage, int totalPages, std::function<void(int)> onPageChanged,
                                       QWidget* parent)
    : QWidget(parent), currentPage_(currentPage), totalPages_(totalPages), onPageChanged_(std::move(onPageChanged)) {
  setObjectName(QStringLiteral("paginationControls"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 4, 0, 4);
  row->addStretch(1);
  // Drawn for the light grey the paged halves sit on, whatever the theme.
  back_ = arrowButton(icons::backArrow(Qt::black), QStringLiteral("Previous page"), this);
  label_ = new QLabel(this);
  label_->setObjectName(QStringLiteral("pageLabel"));
  QPalette text = label_->palette();
  text.setColor(QPalette::WindowText, Qt::black);
  label_->setPalette(text);
  forward_ = arrowButton(icons::forwardArrow(Qt::black), QStringLiteral("Next page"), this);
  row->addWidget(back_);
  row->addWidget(label_);
  row->addWidget(forward_);
  row->addStretch(1);
  // Through copies: a page change may rebuild whatever holds these controls.
  connect(back_, &QToolButton::clicked, this, [this] {
    auto handler = onPageChanged_;
    // The number is worked out before the call and no member is touched after it, as the handler
    // may delete these controls.
    if (handler) handler(currentPage_ - 1);
  });
  connect(forward_, &QToolButton::clicked, this, [this] {
    auto handler = onPageChanged_;
    if (handler) handler(currentPage_ + 1);
  });
  // Comes last, as it writes to the label and both arrows.
  setPages(currentPage, totalPages);
}

int PaginationControls::pagesFor(std::int64_t total, int pageSize) {
  if (total <= 0 || pageSize <= 0) return 0;
  // Rounds up without adding the page size to the total, which could overflow: with 20 a page, 20
  // items give 19 / 20 + 1 = 1 and 21 give 20 / 20 + 1 = 2. The cap is applied in 64 bits, before
  // the cast.
  return static_cast<int>(std::min<std::int64_t>((total - 1) / pageSize + 1, std::numeric_limits<int>::max()));
}

void PaginationControls::setPages(int currentPage, int totalPages) {
  currentPage_ = currentPage;
  totalPages_ = totalPages;
  label_->setText(QStringLiteral("Page %1 of %2").arg(currentPage).arg(totalPages));
  // For page 0 of 0 both tests fail, so neither arrow can be pressed.
  back_->setEnabled(currentPage >= 2);
  forward_->setEnabled(currentPage < totalPages);
}
