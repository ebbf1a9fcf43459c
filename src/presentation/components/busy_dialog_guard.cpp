/*
 * Keeps a dialog open while it is busy by filtering the events that would close it and disabling
 * its buttons. The dialog owns the guard as its QObject parent.
 */
#include "presentation/components/busy_dialog_guard.h"

#include <QAbstractButton>
#include <QDialog>
#include <QKeyEvent>

BusyDialogGuard::BusyDialogGuard(QDialog* dialog, QList<QAbstractButton*> buttons) : QObject(dialog), dialog_(dialog) {
  for (QAbstractButton* button : buttons) buttons_ << button;
  dialog->installEventFilter(this);
}

void BusyDialogGuard::setBusy(bool busy) {
  busy_ = busy;
  // Buttons are held as QPointer, so one deleted in the meantime reads as null and is skipped.
  for (const auto& button : buttons_)
    if (button) button->setEnabled(!busy);
}

bool BusyDialogGuard::eventFilter(QObject* watched, QEvent* event) {
  if (!busy_ || watched != dialog_) return QObject::eventFilter(watched, event);
  if (event->type() == QEvent::Close) {
    event->ignore();
    return true;
  }
  // Escape is swallowed in both forms, as Qt sends a ShortcutOverride ahead of the KeyPress.
  if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
    if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
      event->accept();
      return true;
    }
  }
  return QObject::eventFilter(watched, event);
}
