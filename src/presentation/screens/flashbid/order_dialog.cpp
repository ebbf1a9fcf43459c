/*
 * Asks for the price per GPU and the overclocking values of a batch order. The constructor builds
 * the form and connects it: typing a price goes to priceChanged(), which renews the total, and
 * "Create" goes to _submitForm(), which checks the fields, stores the result and closes the
 * dialog. The caller reads result() after the dialog has finished.
 */
#include "presentation/screens/flashbid/order_dialog.h"

#include "presentation/components/oc_parameter_field.h"
#include "presentation/components/oc_parameters.h"
#include "presentation/components/token_field.h"
#include "presentation/screens/gpu_tab/order_action_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>

OrderDialog::OrderDialog(int serversCount, int gpuCount, QWidget* parent) : QDialog(parent), gpuCount_(gpuCount) {
  setObjectName(QStringLiteral("batchOrderDialog"));
  setWindowTitle(QStringLiteral("Order creation"));
  setAccessibleName(windowTitle());
  setMinimumWidth(400);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(24, 20, 24, 16);
  auto* title = new QLabel(windowTitle(), this);
  title->setStyleSheet(QStringLiteral("font-size: 20px;"));
  outer->addWidget(title);

  // Only the fields scroll; the title and the buttons sit in the outer layout and stay in view.
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget(scroll);
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(0, 8, 8, 0);
  layout->setSpacing(0);
  auto* servers = new QLabel(QStringLiteral("Servers count: %1").arg(serversCount), content);
  servers->setObjectName(QStringLiteral("serversCount"));
  layout->addWidget(servers);
  layout->addSpacing(8);
  auto* gpus = new QLabel(QStringLiteral("Gpu count: %1").arg(gpuCount), content);
  gpus->setObjectName(QStringLiteral("gpuCount"));
  layout->addWidget(gpus);
  layout->addSpacing(16);

  auto* priceLabel = new QLabel(QStringLiteral("Price per gpu"), content);
  price_ = new QLineEdit(content);
  price_->setObjectName(QStringLiteral("pricePerGpu"));
  price_->setAccessibleName(QStringLiteral("Price per gpu"));
  price_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
  keepSingleLine(price_);
  priceLabel->setBuddy(price_);
  priceMessage_ = makeFieldMessage(content);
  layout->addWidget(priceLabel);
  layout->addSpacing(4);
  layout->addWidget(price_);
  layout->addWidget(priceMessage_);
  layout->addSpacing(4);
  total_ = new QLabel(content);
  total_->setObjectName(QStringLiteral("totalPrice"));
  layout->addWidget(total_);
  // Called once by hand, as the empty field has sent no textChanged yet; it shows "Total price:
  // 0.00". total_ must exist by this point.
  priceChanged(QString());
  connect(price_, &QLineEdit::textChanged, this, &OrderDialog::priceChanged);
  // textEdited reports the user's typing but not setText(), so the message goes away once the user
  // starts to correct the price.
  connect(price_, &QLineEdit::textEdited, priceMessage_, &QLabel::hide);

  layout->addSpacing(16);
  auto* heading = new QLabel(QStringLiteral("OC params:"), content);
  QFont bold = heading->font();
  bold.setBold(true);
  heading->setFont(bold);
  layout->addWidget(heading);
  layout->addSpacing(8);
  oc_ = new OcParameters(content);
  layout->addWidget(oc_);
  layout->addStretch(1);
  scroll->setWidget(content);
  outer->addWidget(scroll, 1);

  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  create_ = new QPushButton(QStringLiteral("Create"), this);
  cancel_->setAccessibleName(QStringLiteral("Cancel"));
  create_->setAccessibleName(QStringLiteral("Create"));
  // Otherwise Cancel would become the default button on getting focus; this way Enter stays with
  // Create.
  cancel_->setAutoDefault(false);
  create_->setDefault(true);
  buttons->addWidget(cancel_);
  buttons->addWidget(create_);
  outer->addLayout(buttons);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(create_, &QPushButton::clicked, this, &OrderDialog::_submitForm);
  resize(440, 640);
  price_->setFocus();
}

void OrderDialog::priceChanged(const QString& text) {
  bool ok = false;
  const double typed = text.trimmed().toDouble(&ok);
  price_value_ = ok && std::isfinite(typed) && typed > 0 ? typed : 0;
  total_->setText(QStringLiteral("Total price: ") + QString::number(price_value_ * gpuCount_, 'f', 2));
}

void OrderDialog::_submitForm() {
  const QString priceProblem = OrderActionDialog::priceMessageFor(price_->text());
  priceMessage_->setText(priceProblem);
  priceMessage_->setVisible(!priceProblem.isEmpty());
  // Kept out of the condition below, where || would skip it after a price problem and leave the
  // other messages unshown.
  const bool ocValid = oc_->validate();  // every field shows its message
  if (!priceProblem.isEmpty() || !ocValid) return;
  BatchOrderInput input;
  // The conversion is not checked here; it relies on priceMessageFor() having found no problem.
  input.price = price_->text().trimmed().toDouble();
  input.oc = oc_->save();
  // Must be stored before accept(), which emits finished; the grid page reads the result in that
  // signal.
  result_ = std::move(input);
  accept();
}
