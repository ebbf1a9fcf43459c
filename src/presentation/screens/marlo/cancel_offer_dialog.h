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


 private:
  QLabel* question_;
  QPushButton* cancel_;
  QPushButton* ok_;
};
