/*
 * Shows an offer's three values as text lines and asks whether to lease it. Each value goes
 * through plainNumber() and then into both a label and the dialog's accessible description.
 * Declining rejects the dialog at once, while proceeding only runs the callback and leaves the
 * closing to it.
 */
#include "presentation/screens/marlo/rent_coins_dialog.h"

#include "presentation/screens/marlo/marlo_dialog_frame.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

QString RentCoinsDialog::plainNumber(const GridValue& value) {
  if (value.isDouble()) {
    const double d = value.toDouble();
    // Doubles hold each whole number exactly up to 2^53, about 9.007e15, so below 9.0e15 the cast
    // loses nothing: 250.0 gives "250". A value such as 0.5, an infinity, NaN or anything larger
    // falls through to textForm().
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.0e15) return QString::number(static_cast<qint64>(d));
  }
  return value.textForm();
}

RentCoinsDialog::RentCoinsDialog(GridValue amount, GridValue rentTime, GridValue revenue,
                                 std::function<void()> onProceed, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("rentCoinsDialog"));
  auto* body = marlo_dialog_frame::begin(this, QStringLiteral("Rent the coins"));
  const QString texts[3] = {QStringLiteral("Coins amount: ") + plainNumber(amount),
                            QStringLiteral("Time period: ") + plainNumber(rentTime),
                            QStringLiteral("Revenue: ") + plainNumber(revenue)};
  for (int i = 0; i < 3; ++i) {
    lines_[i] = new QLabel(texts[i], this);
    lines_[i]->setTextFormat(Qt::PlainText);
    lines_[i]->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    lines_[i]->setTextInteractionFlags(Qt::TextSelectableByMouse);
    body->addWidget(lines_[i]);
  }
  setAccessibleDescription(texts[0] + QLatin1Char('\n') + texts[1] + QLatin1Char('\n') + texts[2]);

  auto* buttons = marlo_dialog_frame::buttonRow(body);
  decline_ = marlo_dialog_frame::button(QStringLiteral("Decline"), this, buttons);
  proceed_ = marlo_dialog_frame::button(QStringLiteral("Proceed"), this, buttons);
  // Enter must not lease by accident: the safe choice is the default.
  decline_->setDefault(true);
  connect(decline_, &QPushButton::clicked, this, &QDialog::reject);
  connect(proceed_, &QPushButton::clicked, this, [onProceed = std::move(onProceed)] {
    auto run = onProceed;  // may close and delete this dialog
    if (run) run();
  });
}
