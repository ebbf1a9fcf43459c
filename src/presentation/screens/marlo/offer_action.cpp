#include "presentation/screens/marlo/offer_action.h"

#include "infrastructure/services/error_text.h"
#include "presentation/elements/notices.h"

#include <QDialog>
#include <QPointer>
#include <QPushButton>

namespace offer_action {

QCoro::Task<void> finish(QWidget* anchor, QDialog* question, QPushButton* go, QCoro::Task<Offer> action, QString done,
                         QString failed) {
  // The screen may be gone by the time the answer comes; the window still shows the outcome.
  QPointer<QWidget> window(anchor->window());
  QPointer<QDialog> dialog(question);
  QPointer<QPushButton> button(go);
  if (button) button->setEnabled(false);
  QString notice;
  try {
    co_await std::move(action);
    notice = std::move(done);
  } catch (...) {
    notice = failed + errorText(std::current_exception());
  }
  if (dialog) dialog->accept();
  if (window) notices::show(window, notice);
}

}  // namespace offer_action
