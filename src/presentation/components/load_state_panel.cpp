/*
 * Stacks three pages, for loading, failure and content, and shows one at a time. The stack's
 * current page is the state that isLoading(), isFailed() and failureText() go by. The first two
 * pages live as long as the panel, while setContent() swaps the third and needs showContent()
 * after it to bring the new page up. The retry button only emits retryRequested(); the page
 * changes when the owner calls a show method.
 */
#include "presentation/components/load_state_panel.h"

#include "presentation/elements/icons.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

LoadStatePanel::LoadStatePanel(QWidget* parent) : QStackedWidget(parent) {
  loading_ = new QWidget(this);
  loading_->setObjectName(QStringLiteral("loadingPage"));
  auto* spin = new QVBoxLayout(loading_);
  auto* busy = new QProgressBar(loading_);
  busy->setObjectName(QStringLiteral("loadingIndicator"));
  busy->setRange(0, 0);  // no known end: the bar runs to and fro
  busy->setTextVisible(false);
  busy->setFixedSize(160, 6);
  busy->setAccessibleName(QStringLiteral("Loading"));
  spin->addStretch(1);
  spin->addWidget(busy, 0, Qt::AlignCenter);
  spin->addStretch(1);
  // The first page added to an empty stack becomes current, so a new panel starts as loading.
  addWidget(loading_);

  failed_ = new QWidget(this);
  failed_->setObjectName(QStringLiteral("failedPage"));
  auto* column = new QVBoxLayout(failed_);
  column->setContentsMargins(48, 12, 48, 12);
  column->setSpacing(12);
  column->addStretch(1);
  auto* icon = new QLabel(failed_);
  icon->setPixmap(icons::error(QColor(0xf4, 0x43, 0x36)).pixmap(32, 32));
  column->addWidget(icon, 0, Qt::AlignCenter);
  failure_ = new QLabel(failed_);
  failure_->setObjectName(QStringLiteral("failureText"));
  failure_->setTextFormat(Qt::PlainText);  // a reply's text is never markup
  failure_->setWordWrap(true);
  failure_->setAlignment(Qt::AlignCenter);
  failure_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Drawn on the light grey of the paged halves, whatever the theme.
  QPalette text = failure_->palette();
  text.setColor(QPalette::WindowText, Qt::black);
  failure_->setPalette(text);
  // Across the whole width: a wrapped label given only its own width is cut to one line.
  column->addWidget(failure_);
  retry_ = new QPushButton(QStringLiteral("Try again"), failed_);
  retry_->setObjectName(QStringLiteral("retryButton"));
  retry_->setAccessibleName(retry_->text());
  retry_->setCursor(Qt::PointingHandCursor);
  column->addWidget(retry_, 0, Qt::AlignCenter);
  column->addStretch(1);
  addWidget(failed_);
  connect(retry_, &QPushButton::clicked, this, &LoadStatePanel::retryRequested);
}

void LoadStatePanel::setContent(QWidget* content) {
  if (content_) {
    // removeWidget takes the page off the stack but leaves it a child of the panel, so it has to
    // be deleted too. deleteLater waits for the event loop, as the swap may be running from a
    // signal of the old content.
    removeWidget(content_);
    content_->deleteLater();
  }
  content_ = content;
  addWidget(content_);
}

void LoadStatePanel::showLoading() { setCurrentWidget(loading_); }

void LoadStatePanel::showContent() {
  // Before the first setContent there is no page to show, and the current one stays.
  if (content_) setCurrentWidget(content_);
}

void LoadStatePanel::showFailure(const QString& text) {
  failure_->setText(text);
  failure_->setAccessibleName(text);
  setCurrentWidget(failed_);
}

// The label keeps its last text after another page is shown, hence the check.
QString LoadStatePanel::failureText() const { return isFailed() ? failure_->text() : QString(); }
