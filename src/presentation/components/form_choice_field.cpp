/*
 * Builds the labelled list and turns the chosen entry into a form value. The combo box's index is
 * the only record of the choice, and value(), validate() and the callback read it through
 * current(). A pick by hand and choose() both hide the message and report to the callback, while
 * setItems() and preselect() change the box without doing so.
 */
#include "presentation/components/form_choice_field.h"

#include "foundation/json_text.h"
#include "presentation/components/oc_parameter_field.h"

#include <QComboBox>
#include <QLabel>
#include <QVBoxLayout>
#include <boost/json/string.hpp>

FormChoiceField::FormChoiceField(const QString& name, const QString& label, Items items, bool required, QWidget* parent)
    : QWidget(parent), name_(name), required_(required) {
  setObjectName(QStringLiteral("field_") + name);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  auto* title = new QLabel(label, this);
  title->setTextFormat(Qt::PlainText);
  box_ = new QComboBox(this);
  box_->setAccessibleName(label);
  title->setBuddy(box_);
  message_ = makeFieldMessage(this);
  layout->addWidget(title);
  layout->addWidget(box_);
  layout->addWidget(message_);
  setItems(std::move(items));
  // activated fires for a pick by the user alone, not for setCurrentIndex, so choose() runs the
  // same steps itself.
  connect(box_, &QComboBox::activated, this, [this] {
    message_->hide();
    if (onChanged_) onChanged_(current());
  });
}

void FormChoiceField::setItems(Items items) {
  items_ = std::move(items);
  const QSignalBlocker block(box_);
  box_->clear();
  for (const auto& [label, value] : items_) box_->addItem(label, value);
  // The first item added to an empty combo box becomes current by itself; -1 brings the field back
  // to no choice.
  box_->setCurrentIndex(-1);
}

std::optional<QString> FormChoiceField::current() const {
  if (box_->currentIndex() < 0) return std::nullopt;
  return box_->currentData().toString();
}

boost::json::value FormChoiceField::value() const {
  const auto chosen = current();
  if (!chosen) return nullptr;
  return json_text::toJsonString(*chosen);
}

// findData gives -1 for a value no item has, which leaves nothing chosen.
void FormChoiceField::preselect(const QString& value) { box_->setCurrentIndex(box_->findData(value)); }

void FormChoiceField::choose(std::optional<QString> value) {
  box_->setCurrentIndex(value ? box_->findData(*value) : -1);
  message_->hide();
  if (onChanged_) onChanged_(current());
}

void FormChoiceField::setValue(const boost::json::value& value) {
  choose(value.is_string() ? std::optional<QString>(json_text::toQString(value.get_string())) : std::nullopt);
}

bool FormChoiceField::validate() {
  const QString message = required_ && !current() ? QStringLiteral("This field cannot be empty.") : QString();
  message_->setText(message);
  message_->setVisible(!message.isEmpty());
  return message.isEmpty();
}

// isHidden tells the label's own state, so a message counts even while the dialog is not on
// screen.
QString FormChoiceField::message() const { return message_->isHidden() ? QString() : message_->text(); }
