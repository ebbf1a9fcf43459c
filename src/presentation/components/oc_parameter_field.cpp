/*
 * Checks one whole number typed as text and hands it over. validationMessage() judges the text,
 * validate() shows the result, and save() parses the text again for the callback. save() refuses
 * nothing, so validate() goes first: a text that is no number reaches the callback as nothing,
 * just like an empty one.
 */
#include "presentation/components/oc_parameter_field.h"

#include "presentation/components/token_field.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

// Spaces around the number are dropped, so " 120 " gives 120; "-50" gives -50, while "12.5", an
// empty text or a number past 64 bits gives nothing.
std::optional<std::int64_t> wholeNumber(const QString& text) {
  bool ok = false;
  const qlonglong value = text.trimmed().toLongLong(&ok);
  return ok ? std::optional<std::int64_t>(value) : std::nullopt;
}

}  // namespace

QLabel* makeFieldMessage(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(QStringLiteral("fieldMessage"));
  label->setTextFormat(Qt::PlainText);
  label->setStyleSheet(QStringLiteral("color: #E53935; font-size: 12px;"));
  label->hide();
  return label;
}

OcParameterField::OcParameterField(const QString& label, const QString& key, OnSaved onSaved, bool required, QWidget* parent)
    : QWidget(parent), key_(key), onSaved_(std::move(onSaved)), required_(required) {
  setObjectName(QStringLiteral("oc_field_") + key);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  auto* title = new QLabel(label, this);
  title->setTextFormat(Qt::PlainText);
  edit_ = new QLineEdit(this);
  edit_->setAccessibleName(label);
  // Only a hint to input methods: other characters can still be typed, and validationMessage()
  // refuses them.
  edit_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
  keepSingleLine(edit_);
  title->setBuddy(edit_);
  message_ = makeFieldMessage(this);
  layout->addWidget(title);
  layout->addWidget(edit_);
  layout->addWidget(message_);
  // A corrected field loses its message as soon as it is edited.
  connect(edit_, &QLineEdit::textEdited, message_, &QLabel::hide);
}

QString OcParameterField::validationMessage() const {
  const QString text = edit_->text().trimmed();
  // Tested first, since an empty text is no number either and an optional field would be refused
  // for it.
  if (text.isEmpty()) return required_ ? QStringLiteral("Required field") : QString();
  return wholeNumber(text) ? QString() : QStringLiteral("Input integer number");
}

bool OcParameterField::validate() {
  const QString message = validationMessage();
  message_->setText(message);
  message_->setVisible(!message.isEmpty());
  return message.isEmpty();
}

void OcParameterField::save() {
  if (onSaved_) onSaved_(wholeNumber(edit_->text()));
}
