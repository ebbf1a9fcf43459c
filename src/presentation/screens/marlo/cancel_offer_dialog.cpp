#include "presentation/screens/marlo/cancel_offer_dialog.h"

#include "presentation/screens/marlo/marlo_dialog_frame.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CancelOfferDialog::CancelOfferDialog(std::function<void()> onOk, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("cancelOfferDialog"));
  auto* body = marlo_dialog_frame::begin(this, QStringLiteral("Stop renting"));
  // No content: the question stands in the button row, before the buttons.
  auto* buttons = marlo_dialog_frame::buttonRow(body);
  question_ = new QLabel(QStringLiteral("Do you want to stop the rent before due time?"), this);
  question_->setObjectName(QStringLiteral("stopQuestion"));
  question_->setTextFormat(Qt::PlainText);
  buttons->insertWidget(0, question_);
  buttons->insertSpacing(1, 16);
  setAccessibleDescription(question_->text());
  cancel_ = marlo_dialog_frame::button(QStringLiteral("Cancel"), this, buttons);
  ok_ = marlo_dialog_frame::button(QStringLiteral("Ok"), this, buttons);
  // Enter must not stop a rent by accident: the safe choice is the default.
  cancel_->setDefault(true);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(ok_, &QPushButton::clicked, this, [onOk = std::move(onOk)] {
    auto run = onOk;  // may close and delete this dialog
    if (run) run();
  });
}
