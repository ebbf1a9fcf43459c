#pragma once
// One whole-number overclocking field (power limit, clock locks and offsets): a label, a text
// field and the field's validation message under it.

#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;

// The red line under a form field that says what is wrong with it; hidden until there is something.
QLabel* makeFieldMessage(QWidget* parent);

class OcParameterField : public QWidget {
  Q_OBJECT
 public:
  using OnSaved = std::function<void(std::optional<std::int64_t>)>;

  OcParameterField(const QString& label, const QString& key, OnSaved onSaved, bool required, QWidget* parent = nullptr);

  // Shows the message of the text as it stands ("Required field", "Input integer number") and
  // says whether it is accepted.
  bool validate();
  // Hands the whole number, or nothing for an empty field, to the saved-callback.
  void save();
  // The message the text gives, empty when it is accepted.
  QString validationMessage() const;

  QString key() const { return key_; }
  QLineEdit* edit() const { return edit_; }
  QLabel* messageLabel() const { return message_; }

 private:
  QString key_;
  OnSaved onSaved_;
  bool required_;
  QLineEdit* edit_;
  QLabel* message_;
};
