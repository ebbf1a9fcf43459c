#pragma once
// Asks for the price per GPU (USD) below which a watch-listed rig is worth an alert. "Save"
// gives the limit, "Clear" takes the rig's limit away, "Cancel" or Escape changes nothing.

#include <QDialog>
#include <functional>
#include <optional>

class QLineEdit;
class QPushButton;

class AlertLimitDialog : public QDialog {
  Q_OBJECT
 public:
  // What the person chose: a new limit, or none to clear it.
  using Choice = std::optional<double>;

  AlertLimitDialog(const QString& rigId, std::optional<double> current, QWidget* parent);

  // Opens the dialog over `parent`'s window; `done` runs once it closes with a choice, unless
  // the dialog is destroyed first.
  static AlertLimitDialog* ask(const QString& rigId, std::optional<double> current, QWidget* parent,
                               std::function<void(Choice)> done);

  // The typed limit: a positive number with a point or a comma; none otherwise.
  static std::optional<double> parseLimit(const QString& text);

  QLineEdit* limitField() const { return field_; }
  QPushButton* saveButton() const { return save_; }
  QPushButton* clearButton() const { return clear_; }
  QPushButton* cancelButton() const { return cancel_; }

 Q_SIGNALS:
  void chosen(AlertLimitDialog::Choice choice);

 private:
  QLineEdit* field_;
  QPushButton* save_;
  QPushButton* clear_;
  QPushButton* cancel_;
};
