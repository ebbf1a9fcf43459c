/*
 * Queues short messages per window and shows them one at a time along its bottom edge. The free
 * functions go from any anchor to its top-level window and look up that window's NoticeHost, which
 * only show() creates. A single-shot timer calls next() after each notice, until an empty queue
 * hides the host. Being visible doubles as the busy mark: enqueue() starts the queue only when the
 * host is hidden.
 */
#include "presentation/elements/notices.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <deque>

namespace notices {

namespace {

struct Notice {
  QString text;
  std::chrono::milliseconds duration;
  QColor background;
};

// Lives in the window as an overlay along the bottom edge.
class NoticeHost : public QWidget {
 public:
  explicit NoticeHost(QWidget* window) : QWidget(window) {
    setObjectName(QStringLiteral("noticeHost"));
    setAttribute(Qt::WA_StyledBackground, true);
    label_ = new QLabel(this);
    label_->setWordWrap(true);
    label_->setTextFormat(Qt::PlainText);  // notices carry server messages: never markup
    label_->setTextInteractionFlags(Qt::NoTextInteraction);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->addWidget(label_);
    hide();
    // A child gets no event when its parent is resized, so the host watches the window to stay at
    // the bottom edge.
    window->installEventFilter(this);
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { next(); });
  }

  void enqueue(Notice notice) {
    queue_.push_back(std::move(notice));
    if (!isVisible()) next();
  }

  QString currentText() const { return isVisible() ? label_->text() : QString(); }
  int pendingCount() const { return static_cast<int>(queue_.size()); }
  QStringList allTexts() const {
    QStringList out;
    if (isVisible()) out << label_->text();
    for (const auto& notice : queue_) out << notice.text;
    return out;
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parentWidget() && event->type() == QEvent::Resize) place();
    return QWidget::eventFilter(watched, event);
  }

 private:
  void next() {
    if (queue_.empty()) {
      hide();
      return;
    }
    // The notice leaves the queue before it is shown, so pendingCount() does not count it and
    // allTexts() adds it from the label.
    const Notice notice = queue_.front();
    queue_.pop_front();
    const QColor bg = notice.background.isValid() ? notice.background : QColor(50, 50, 50);
    setStyleSheet(QStringLiteral("#noticeHost { background: %1; border-radius: 4px; } QLabel { color: white; font-size: 14px; }")
                      .arg(bg.name(QColor::HexArgb)));
    label_->setText(notice.text);
    setAccessibleName(notice.text);
    setAccessibleDescription(QStringLiteral("Notice"));
    // Placed after the text is set, because the height depends on how that text wraps.
    place();
    show();
    raise();
    timer_.start(notice.duration);
  }

  void place() {
    QWidget* window = parentWidget();
    const int margin = 16;
    const int width = window->width() - 2 * margin;
    // heightForWidth() is not positive when the layout has no such height, and then the size hint
    // serves. In an 800 by 600 window a height of 48 gives x 16, y 536 and width 768.
    const int height = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
    setGeometry(margin, window->height() - height - margin, width, height);
  }

  QLabel* label_ = nullptr;
  std::deque<Notice> queue_;
  QTimer timer_;
};

NoticeHost* hostFor(QWidget* anchor, bool create) {
  if (!anchor) return nullptr;
  QWidget* window = anchor->window();
  // Only direct children are searched, so the host of a dialog nested under this window is not
  // taken for the window's own.
  if (auto* host = window->findChild<NoticeHost*>(QStringLiteral("noticeHost"), Qt::FindDirectChildrenOnly)) return host;
  return create ? new NoticeHost(window) : nullptr;
}

}  // namespace

void show(QWidget* anchor, const QString& text, std::chrono::milliseconds duration, QColor background) {
  if (auto* host = hostFor(anchor, true)) host->enqueue(Notice{text, duration, background});
}

QString current(QWidget* anchor) {
  auto* host = hostFor(anchor, false);
  return host ? host->currentText() : QString();
}

QStringList all(QWidget* anchor) {
  auto* host = hostFor(anchor, false);
  return host ? host->allTexts() : QStringList();
}

int pending(QWidget* anchor) {
  auto* host = hostFor(anchor, false);
  return host ? host->pendingCount() : 0;
}

}  // namespace notices
