#pragma once
// The one rule for dialogs that send an action which changes state at the marketplace: while
// the dialog waits for the answer (and for any reading of the state that follows a lost
// answer), it cannot be closed, neither by Escape nor by the window's close button, and its
// buttons are off; so its outcome is always told where the person is looking.

#include <QObject>
#include <QPointer>
#include <QList>

class QAbstractButton;
class QDialog;

class BusyDialogGuard : public QObject {
  Q_OBJECT
 public:
  // Watches `dialog`; `buttons` are off while it is busy.
  BusyDialogGuard(QDialog* dialog, QList<QAbstractButton*> buttons = {});

  void setBusy(bool busy);
  bool busy() const { return busy_; }
  void addButton(QAbstractButton* button) { buttons_ << button; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QDialog> dialog_;
  QList<QPointer<QAbstractButton>> buttons_;
  bool busy_ = false;
};
