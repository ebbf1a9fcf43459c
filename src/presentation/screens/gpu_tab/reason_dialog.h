#pragma once
// Asks for the reason a rig goes on the watch list or the black list, naming the rig. "Add"
// gives the text as typed (possibly empty); "Cancel", Escape or a click outside the dialog gives
// nothing.

#include <QDialog>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

class ReasonDialog : public QDialog {
  Q_OBJECT
 public:
  // `listName` is "Watchlist" or "Blacklist"; the title reads "Add to " + listName.
  ReasonDialog(const QString& listName, const QString& rigId, QWidget* parent);
  ~ReasonDialog() override;

  // Shows the dialog over `parent`'s window; `done` runs once, when it closes, unless the
  // dialog is destroyed first.
  static ReasonDialog* ask(const QString& listName, const QString& rigId, QWidget* parent,
                           std::function<void(std::optional<QString>)> done);

  QLineEdit* reasonField() const { return field_; }
  QPushButton* addButton() const { return add_; }
  QPushButton* cancelButton() const { return cancel_; }
  QLabel* rigLabel() const { return rig_; }
  std::optional<QString> result() const { return result_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLabel* rig_;
  QLineEdit* field_;
  QPushButton* add_;
  QPushButton* cancel_;
  std::optional<QString> result_;
};
