/*
 * Runs an offer action as a coroutine after the user has agreed to it: the question's buttons go
 * to a busy guard, the action is awaited, and its outcome or exception becomes one notice. Window,
 * dialog and guard are held through QPointer, because each may be destroyed while the action is
 * suspended.
 */
#include "presentation/screens/marlo/offer_action.h"

#include "infrastructure/services/error_text.h"
#include "presentation/components/busy_dialog_guard.h"
#include "presentation/elements/notices.h"

#include <QDialog>
#include <QPointer>
#include <QPushButton>

namespace offer_action {

QCoro::Task<void> finish(QWidget* anchor, QDialog* question, std::function<QCoro::Task<ActionOutcome>(ActionProgress)> action,
                         QString done, QString failed) {
  // The screen may be gone by the time the answer comes; the window still shows the outcome.
  QPointer<QWidget> window(anchor->window());
  QPointer<QDialog> dialog(question);
  BusyDialogGuard* guard = nullptr;
  if (question) {
    guard = new BusyDialogGuard(question, {});
    for (QPushButton* button : question->findChildren<QPushButton*>()) guard->addButton(button);
    guard->setBusy(true);
  }
  QPointer<BusyDialogGuard> busy(guard);
  ActionProgress progress = [window](const QString& text) {
    if (window) notices::show(window, text);
  };
  QString notice;
  try {
    QCoro::Task<ActionOutcome> running = action(progress);
    const ActionOutcome outcome = co_await std::move(running);
    // A refusal without a message drops the last two characters of `failed`, so "Failed to lease
    // offer: " is shown as "Failed to lease offer".
    if (outcome.done()) notice = outcome.checked ? done + QLatin1Char(' ') + outcome.message : done;
    else if (outcome.result == ActionOutcome::Result::Refused && !outcome.message.isEmpty()) notice = outcome.message;
    else if (outcome.result == ActionOutcome::Result::Refused) notice = failed.chopped(2);
    else notice = outcome.message;
  } catch (...) {
    notice = failed + errorText(std::current_exception());
  }
  // Busy ends before accept(), since the guard holds the question open until then.
  if (busy) busy->setBusy(false);
  if (dialog) dialog->accept();
  if (window) notices::show(window, notice);
}

}  // namespace offer_action
