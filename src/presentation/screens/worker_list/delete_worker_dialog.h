#pragma once
// Asks whether a worker's credentials are to be deleted. "Cancel" (or Escape) closes it; "Delete"
// only emits deleteRequested: the page deletes, then closes the dialog, or leaves it open with
// the failure shown when the deletion fails.

#include <QDialog>

class QLabel;
class QPushButton;

class DeleteWorkerDialog : public QDialog {
  Q_OBJECT
 public:
  DeleteWorkerDialog(const QString& id, QWidget* parent);

  QLabel* question() const { return question_; }
  QLabel* errorLabel() const { return error_; }
  QPushButton* deleteButton() const { return delete_; }
  QPushButton* cancelButton() const { return cancel_; }

  // While a deletion runs "Delete" is off, so one press deletes once.
  void setBusy(bool busy);
  void showError(const QString& text);

 Q_SIGNALS:
  void deleteRequested();

 private:
  QLabel* question_;
  QLabel* error_;
  QPushButton* cancel_;
  QPushButton* delete_;
};
