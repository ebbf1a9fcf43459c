/*
 * Puts error cards into the window that holds the given widget and stacks them from the top. No
 * list of cards is kept: layoutCards() and shown() find them by object name among the window's
 * direct children, and dynamic properties carry each card's message and closing mark. The stack is
 * laid out again when a card is added, when one expires and when the window is resized.
 */
#include "presentation/elements/notification_snackbar.h"

#include "presentation/elements/icons.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const char* kCardName = "notificationCard";

class Card : public QFrame {
 public:
  Card(QWidget* window, const QString& message) : QFrame(window) {
    setObjectName(QString::fromLatin1(kCardName));
    // Kept as a property so that shown() can read it through a plain QFrame pointer.
    setProperty("message", message);
    setStyleSheet(QStringLiteral("#notificationCard { background: #15141A; border-radius: 16px; }"));
    setAccessibleName(QStringLiteral("Error"));
    setAccessibleDescription(message);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(12);
    auto* symbol = new QLabel(this);
    symbol->setPixmap(icons::error(QColor(0xF6, 0x37, 0x37)).pixmap(24, 24));
    symbol->setAlignment(Qt::AlignTop);
    row->addWidget(symbol, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout();
    column->setSpacing(2);
    auto* title = new QLabel(QStringLiteral("Error"), this);
    title->setStyleSheet(QStringLiteral("color: #F63737; font-size: 18px;"));
    auto* text = new QLabel(message, this);
    text->setTextFormat(Qt::PlainText);  // a server's message, never markup
    text->setWordWrap(true);
    text->setStyleSheet(QStringLiteral("color: #8F889A; font-size: 14px;"));
    column->addWidget(title);
    column->addWidget(text);
    row->addLayout(column, 1);
    window->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parentWidget() && event->type() == QEvent::Resize) layoutCards(parentWidget());
    return QFrame::eventFilter(watched, event);
  }

 public:
  // Stacks the cards in child order, oldest first, with 8 pixels between them: if the first is 70
  // high, the second starts at 30 + 70 + 8 = 108.
  static void layoutCards(QWidget* window) {
    int top = 30;
    for (auto* card : window->findChildren<QFrame*>(QString::fromLatin1(kCardName), Qt::FindDirectChildrenOnly)) {
      if (card->property("closing").toBool()) continue;
      const int width = window->width() - 32;
      const int height = card->heightForWidth(width) > 0 ? card->heightForWidth(width) : card->sizeHint().height();
      card->setGeometry(16, top, width, height);
      top += height + 8;
    }
  }
};

}  // namespace

void NotificationSnackbar::show(QWidget* place, const QString& message) {
  if (!place) return;
  QWidget* window = place->window();
  auto* card = new Card(window, message);
  Card::layoutCards(window);
  card->show();
  card->raise();
  QPointer<Card> guard(card);
  // The card is the timer's context object and a child of the window, so if the window goes first
  // the timer never fires and the captured pointers are not used.
  QTimer::singleShot(5000, card, [card, window] {
    // deleteLater() leaves the card among the window's children until the event loop runs, so
    // without this mark it would still take up room in the layout below and be listed by shown().
    card->setProperty("closing", true);
    card->hide();
    card->deleteLater();
    Card::layoutCards(window);
  });
}

QStringList NotificationSnackbar::shown(QWidget* place) {
  QStringList out;
  if (!place) return out;
  for (auto* card : place->window()->findChildren<QFrame*>(QString::fromLatin1(kCardName), Qt::FindDirectChildrenOnly))
    if (!card->property("closing").toBool()) out << card->property("message").toString();
  return out;
}
