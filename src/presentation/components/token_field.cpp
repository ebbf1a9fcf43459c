#include "presentation/components/token_field.h"

#include "foundation/single_line_text.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <algorithm>

TokenField::TokenField(QWidget* parent) : QPlainTextEdit(parent) {
  setTabChangesFocus(true);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setWordWrapMode(QTextOption::WrapAnywhere);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  connect(document(), &QTextDocument::contentsChanged, this, &TokenField::fitHeight);
  fitHeight();
}

int TokenField::rows() const {
  int rows = 0;
  for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
    rows += block.layout() && block.layout()->lineCount() > 0 ? block.layout()->lineCount() : 1;
  return std::max(rows, 1);
}

void TokenField::keyPressEvent(QKeyEvent* event) {
  // Enter belongs to the form, not to the token.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    event->ignore();
    return;
  }
  QPlainTextEdit::keyPressEvent(event);
}

void TokenField::insertFromMimeData(const QMimeData* source) {
  if (!source || !source->hasText()) return;
  insertPlainText(single_line_text::cleaned(source->text()));
}

void TokenField::resizeEvent(QResizeEvent* event) {
  QPlainTextEdit::resizeEvent(event);
  // The rows a text takes depend on the width, known only once the field is laid out.
  if (width() != lastWidth_) {
    lastWidth_ = width();
    fitHeight();
  }
}

void TokenField::fitHeight() {
  const int rows = this->rows();
  const int shown = std::min(rows, kMostRows);
  // A scroll bar only once the text outgrows the rows shown; a short token gets none.
  setVerticalScrollBarPolicy(rows > kMostRows ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  const int margins = 2 * static_cast<int>(document()->documentMargin()) + 2 * frameWidth();
  setFixedHeight(shown * fontMetrics().lineSpacing() + margins);
}

void keepSingleLine(QLineEdit* field) {
  // Edits only: a stored value is shown as it is, and saving refuses it if it is not single-line.
  QObject::connect(field, &QLineEdit::textEdited, field, [field](const QString& text) {
    if (single_line_text::isSingleLine(text)) return;
    const int cursor = field->cursorPosition();
    const QString kept = single_line_text::cleaned(text);
    field->setText(kept);
    field->setCursorPosition(std::min<int>(cursor, kept.size()));
  });
}
