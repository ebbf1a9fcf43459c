/*
 * Shows one order with three actions. "Edit order" checks the price and the overclocking fields,
 * stores both in result_ and closes, sending nothing itself. Reboot and cancel both run act(), a
 * coroutine that calls the orders repository, reports progress in the message label and closes the
 * dialog once the action is done; a refusal or an error leaves it open. busy_ keeps a second
 * action or an edit from starting while one is waited for.
 */
#include "presentation/screens/gpu_tab/order_action_dialog.h"
#include "domain/fields/order_fields.h"

#include "app/service_registry.h"
#include "infrastructure/repositories/orders_repository.h"
#include "infrastructure/services/error_text.h"
#include "presentation/components/busy_dialog_guard.h"
#include "presentation/components/oc_parameter_field.h"
#include "presentation/components/oc_parameters.h"
#include "presentation/components/token_field.h"
#include "presentation/elements/notices.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <boost/json.hpp>
#include <cmath>

Q_LOGGING_CATEGORY(lcOrderActions, "brimvale.orders.actions")

namespace {

// The order id as the grid holds it: a whole number (read back through its pattern).
std::int64_t orderIdOf(const GridRow& row) {
  const GridValue id = row.value(order_fields::kId);
  if (id.isInt()) return id.toInt();
  // A number held as a double is rounded to the nearest whole one, so 41.9999 gives 42; a value
  // that is no number gives 0.
  return static_cast<std::int64_t>(std::llround(id.asNumber().value_or(0)));
}

}  // namespace

OrderActionDialog::OrderActionDialog(GridRow row, QWidget* parent)
    : QDialog(parent), row_(std::move(row)) {
  setObjectName(QStringLiteral("orderActionDialog"));
  setWindowTitle(QStringLiteral("Order actions"));
  setMinimumWidth(380);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 20, 24, 20);
  layout->setSpacing(8);

  auto* title = new QLabel(QStringLiteral("Order actions"), this);
  title->setStyleSheet(QStringLiteral("font-size: 20px;"));
  layout->addWidget(title);
  auto* which = new QLabel(QStringLiteral("Order ") + QString::number(orderIdOf(row_)), this);
  which->setObjectName(QStringLiteral("orderActionOrderId"));
  which->setTextFormat(Qt::PlainText);
  layout->addWidget(which);

  message_ = new QLabel(this);
  message_->setObjectName(QStringLiteral("orderActionMessage"));
  // Plain text, because a QLabel would otherwise guess the format and could render a reply with
  // tags in it as rich text.
  message_->setTextFormat(Qt::PlainText);
  message_->setAlignment(Qt::AlignCenter);
  message_->setWordWrap(true);
  message_->setStyleSheet(QStringLiteral("color: #E53935; font-weight: bold;"));
  message_->hide();
  layout->addWidget(message_);

  auto* priceLabel = new QLabel(QStringLiteral("Price"), this);
  price_ = new QLineEdit(this);
  price_->setAccessibleName(QStringLiteral("Price"));
  price_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
  keepSingleLine(price_);
  priceLabel->setBuddy(price_);
  priceMessage_ = makeFieldMessage(this);
  connect(price_, &QLineEdit::textEdited, priceMessage_, &QLabel::hide);
  layout->addWidget(priceLabel);
  layout->addWidget(price_);
  layout->addWidget(priceMessage_);

  layout->addSpacing(8);
  layout->addWidget(new QLabel(QStringLiteral("OC params:"), this));
  oc_ = new OcParameters(this);
  layout->addWidget(oc_);

  layout->addSpacing(12);
  auto* buttons = new QHBoxLayout();
  edit_ = new QPushButton(QStringLiteral("Edit order"), this);
  reboot_ = new QPushButton(QStringLiteral("Reboot"), this);
  cancel_ = new QPushButton(QStringLiteral("Cancel order"), this);
  // Buttons in a QDialog are auto-default, so Enter would press the one with the focus. With that
  // off, Enter goes to the default button, "Edit order".
  for (auto* button : {edit_, reboot_, cancel_}) {
    button->setAutoDefault(false);
    buttons->addWidget(button);
  }
  edit_->setDefault(true);
  layout->addLayout(buttons);
  guard_ = new BusyDialogGuard(this, {edit_, reboot_, cancel_});

  connect(edit_, &QPushButton::clicked, this, &OrderActionDialog::_submitForm);
  connect(reboot_, &QPushButton::clicked, this, [this] { _rebootOrder(); });
  connect(cancel_, &QPushButton::clicked, this, [this] { _cancelOrder(); });
}

OrderActionDialog::~OrderActionDialog() = default;

const std::vector<OcParameterField*>& OrderActionDialog::ocFields() const { return oc_->fields(); }

QString OrderActionDialog::message() const { return message_->isVisible() || !message_->text().isEmpty() ? message_->text() : QString(); }

void OrderActionDialog::setMessage(const QString& text) {
  message_->setText(text);
  message_->setVisible(!text.isEmpty());
}

void OrderActionDialog::setBusy(bool busy) {
  busy_ = busy;
  guard_->setBusy(busy);
}

QString OrderActionDialog::priceMessageFor(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return QStringLiteral("Enter price");
  bool ok = false;
  const double price = trimmed.toDouble(&ok);
  // Infinity and NaN parse, but are no price.
  if (!ok || !std::isfinite(price) || price <= 0) return QStringLiteral("Incorrect price");
  return {};
}

void OrderActionDialog::_submitForm() {
  if (busy_) return;
  const QString priceProblem = priceMessageFor(price_->text());
  priceMessage_->setText(priceProblem);
  priceMessage_->setVisible(!priceProblem.isEmpty());
  const bool ocValid = oc_->validate();  // every field shows its message
  // Tested only after both checks have run, so a bad price does not hide the messages of the
  // overclocking fields.
  if (!priceProblem.isEmpty() || !ocValid) return;
  priceValue_ = price_->text().trimmed().toDouble();
  // Set before accept(), since the orders screen reads result() as the dialog finishes.
  result_ = OrderEditResult{priceValue_, oc_->save()};
  accept();
}

QCoro::Task<void> OrderActionDialog::_cancelOrder() { return act(true, QStringLiteral("Failed to cancel order. Please try again.")); }

QCoro::Task<void> OrderActionDialog::_rebootOrder() { return act(false, QStringLiteral("An unknown error occurred.")); }

QCoro::Task<void> OrderActionDialog::act(bool cancel, QString refused) {
  if (busy_) co_return;
  QPointer<OrderActionDialog> self(this);
  setBusy(true);
  setMessage({});
  // The repository outlives the dialog while the action runs.
  const std::shared_ptr<HttpOrdersRepository> orders = ServiceRegistry::instance().getShared<HttpOrdersRepository>();
  // A report that comes after the dialog is gone finds self null and is dropped.
  ActionProgress progress = [self](const QString& text) {
    if (self) self->setMessage(text);
  };
  const std::int64_t orderId = orderIdOf(row_);
  // Stays empty when the call throws, which is how an error is told from a refusal below.
  std::optional<ActionOutcome> outcome;
  QString failure;
  try {
    if (cancel) outcome = co_await orders->cancelOrder(orderId, progress);
    else outcome = co_await orders->rebootOrder(orderId, progress);
  } catch (...) {
    failure = errorText(std::current_exception());
  }
  // Tested before any member is touched; with the dialog destroyed the outcome is dropped without
  // a notice.
  if (!self) co_return;
  // Ends before the outcome is told, so that after an error or a refusal the three buttons'
  // handlers get past their busy_ check again.
  setBusy(false);
  if (!outcome) {
    // The log gets the cause, the user a general text.
    qCWarning(lcOrderActions).noquote() << (cancel ? "cancelling" : "rebooting") << "order" << orderId << "failed:" << failure;
    setMessage(QStringLiteral("An error occurred! Please try again later."));
    co_return;
  }
  if (!outcome->done()) {
    // A plain refusal keeps its own words; what a check after a lost answer found is told as found.
    setMessage(outcome->checked || outcome->unknown() ? outcome->message : refused);
    co_return;
  }
  // The notice belongs to the window, which stays when the dialog goes.
  if (QWidget* anchor = parentWidget() ? parentWidget()->window() : nullptr) {
    const QString submitted = QStringLiteral("Request Submitted Successfully!");
    notices::show(anchor, outcome->checked ? submitted + QLatin1Char(' ') + outcome->message : submitted, std::chrono::seconds(4));
  }
  // result_ is still empty here, so the orders screen sends no edit and just reloads its rows.
  accept();
}
