#pragma once
// Asks whether a current offer is to be stopped before its time. "Cancel" (or Escape) closes
// it; "Ok" runs `onOk`, which closes it when done.

#include <QDialog>
#include <functional>

class QLabel;
class QPushButton;

class CancelOfferDialog : public QDialog {
  Q_OBJECT
 public:
  CancelOfferDialog(std::function<void()> onOk, QWidget* parent);

  QLabel* question() const { return question_; }
  QPushButton* cancelButton() const { return cancel_; }
  QPushButton* okButton() const { return ok_; }

  // While the stop runs "Ok" is off, so one press stops once.
  void setBusy(bool busy);

 private:
  QLabel* question_;
  QPushButton* cancel_;
  QPushButton* ok_;
};
