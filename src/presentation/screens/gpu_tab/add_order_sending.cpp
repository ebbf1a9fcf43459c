/*
 * Reads what the order costs when the dialog opens, and later takes the order from the button to
 * the marketplace. submit() checks the input, has the template saved, lets priceStillHolds() read
 * the server again and calls send() only when the price has not moved. The dialog may be gone
 * after any wait, so each coroutine tests a QPointer to this object before it touches a member
 * again. busy_ and placed_ keep a second order from being sent.
 */
#include "presentation/screens/gpu_tab/add_order_sending.h"

#include "app/service_registry.h"
#include "infrastructure/repositories/create_order_request.h"
#include "infrastructure/repositories/orders_repository.h"
#include "infrastructure/repositories/rent_quote.h"
#include "infrastructure/repositories/rent_repository.h"
#include "infrastructure/services/error_text.h"
#include "presentation/components/busy_dialog_guard.h"
#include "presentation/components/form_choice_field.h"
#include "presentation/components/form_text_field.h"
#include "presentation/elements/notices.h"
#include "presentation/screens/gpu_tab/add_order_form.h"
#include "presentation/screens/gpu_tab/add_order_templates.h"

#include <QDialog>
#include <QLoggingCategory>
#include <QPointer>
#include <QPushButton>
#include <boost/json.hpp>
#include <cmath>

Q_LOGGING_CATEGORY(lcAddOrder, "brimvale.orders.create")

namespace json = boost::json;

// The form is the parent, so this object goes with it and the QPointers held by the coroutines
// turn null.
AddOrderSending::AddOrderSending(AddOrderForm& form, AddOrderTemplates& templates, QDialog* dialog)
    : QObject(&form), form_(form), templates_(templates), dialog_(dialog) {
  // Everything but the form's own fields: they keep their values while the order is sent.
  guard_ = new BusyDialogGuard(dialog, {form_.deleteTemplateButton(), form_.insertTemplateButton()});
  form_.setOnPriceInputsChanged([this] { updatePrice(); });
}

QCoro::Task<void> AddOrderSending::readPrice() {
  QPointer<AddOrderSending> self(this);
  // Held while the reads run: the dialog may be closed meanwhile.
  const std::shared_ptr<RentRepository> rent = ServiceRegistry::instance().getShared<RentRepository>();
  const QString rig = form_.rigId();
  std::optional<GridRow> fresh;
  QString failure;
  try {
    fresh = co_await rent->fetchServer(rig);
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  }
  std::optional<Prices> prices;
  std::optional<Balances> balances;
  // When the server could not be read, only that failure is shown and nothing more is asked.
  // Prices come before balances, so a failed balance reading leaves the prices usable.
  if (failure.isEmpty()) {
    try {
      prices = co_await rent->prices();
      balances = co_await rent->fetchBalances();
    } catch (const std::exception& e) {
      // Without the balances the price still shows.
      qCDebug(lcAddOrder) << "reading the balances failed:" << e.what();
    }
  }
  if (!self) co_return;
  // Set after a failure too: the next change of currency, type or spot price then replaces the
  // failure text with a quote from the row at hand.
  priceRead_ = true;
  if (!failure.isEmpty()) {
    form_.setPriceText(QStringLiteral("The price could not be read: ") + failure);
    co_return;
  }
  // A server that is no longer listed keeps its old row here; priceStillHolds() is what refuses
  // the order.
  if (fresh) form_.setRow(*fresh);
  if (prices) prices_ = *prices;
  balances_ = balances;
  updatePrice();
}

// Uses the same inputs as updatePrice(), so comparing two results tells whether the price on show
// has moved.
std::optional<double> AddOrderSending::chosenPrice() const {
  const QString currency = form_.currencyField()->current().value_or(QString());
  const bool spot = form_.orderType() == QStringLiteral("spot");
  return rent_quote::quote(form_.row(), currency, spot, form_.spotPriceField()->text(), prices_).price;
}

void AddOrderSending::updatePrice() {
  // Until the first reading ends, the label keeps saying that the price is being read.
  if (!priceRead_) return;
  const QString currency = form_.currencyField()->current().value_or(QString());
  if (currency.isEmpty()) {
    form_.setPriceText(QStringLiteral("Choose the currency to see what the order costs."));
    return;
  }
  rent_quote::Quote quote =
      rent_quote::quote(form_.row(), currency, form_.orderType() == QStringLiteral("spot"), form_.spotPriceField()->text(), prices_);
  if (balances_) quote.balance = rent_quote::balanceIn(*balances_, currency);
  form_.setPriceText(rent_quote::text(quote));
}

// Once placed_ is set the button stays disabled, even when the waiting is over.
void AddOrderSending::setBusy(bool busy) {
  busy_ = busy;
  guard_->setBusy(busy);
  form_.createButton()->setEnabled(!busy && !placed_);
}

QCoro::Task<void> AddOrderSending::submit() {
  if (busy_ || placed_) co_return;
  // Both checks run before either result is used, so the name's message shows together with those
  // of the fields.
  const bool fieldsValid = form_.validate();
  const bool nameValid = templates_.validateName();
  if (!fieldsValid || !nameValid) {
    form_.showError(QStringLiteral("Validation Failed"));
    form_.revealFirstMessage();  // the first field that says what is wrong
    co_return;
  }
  QPointer<AddOrderSending> self(this);
  // Set before the first wait, so a second press meanwhile returns at the top.
  setBusy(true);
  // Taken once, so the saved template and the order carry the same values.
  const json::object values = form_.values();
  // Saved before the request, whatever becomes of it.
  co_await templates_.saveIfAsked(values);
  if (!self) co_return;
  const bool holds = co_await priceStillHolds();
  if (!self || !holds) co_return;
  co_await send(values);
}

// On true the dialog is still busy and send() takes over. On false, unless the dialog is gone, the
// busy state is already lifted and the reason shown, so submit() just returns.
QCoro::Task<bool> AddOrderSending::priceStillHolds() {
  QPointer<AddOrderSending> self(this);
  // Price and minimum are noted before the fresh row replaces the one they were computed from.
  const std::optional<double> shown = chosenPrice();
  const double shownMinimum = form_.minPrice(form_.currencyField()->current().value_or(QString()));
  const std::shared_ptr<RentRepository> rent = ServiceRegistry::instance().getShared<RentRepository>();
  std::optional<GridRow> fresh;
  QString readFailure;
  try {
    fresh = co_await rent->fetchServer(form_.rigId());
  } catch (const std::exception& e) {
    readFailure = QString::fromUtf8(e.what());
  }
  if (!self) co_return false;
  if (!readFailure.isEmpty() || !fresh) {
    setBusy(false);
    form_.showError(readFailure.isEmpty() ? QStringLiteral("The marketplace no longer lists this server; no order was sent.")
                                          : QStringLiteral("The price could not be read again, so no order was sent: ") + readFailure);
    co_return false;
  }
  try {
    const Prices prices = co_await rent->prices();
    if (!self) co_return false;
    prices_ = prices;
  } catch (const std::exception& e) {
    // Not fatal: the comparison goes on with the coin prices read earlier.
    qCDebug(lcAddOrder) << "reading the coin prices failed:" << e.what();
  }
  if (!self) co_return false;
  form_.setRow(*fresh);
  priceRead_ = true;
  updatePrice();
  const std::optional<double> now = chosenPrice();
  // The tolerance absorbs rounding: 1e-12 for prices up to 1, and 2e-9 for a price of 2000. From
  // 0.25 to 0.26 is a move, and so is a price that appears or vanishes; having none both times is
  // not.
  const bool moved = shown.has_value() != now.has_value() || (shown && std::abs(*shown - *now) > 1e-12 * std::max(1.0, std::abs(*now)));
  const double minimum = form_.minPrice(form_.currencyField()->current().value_or(QString()));
  // The spot price was checked against the old minimum, so a different minimum stops a spot order
  // even when the price is equal.
  if (moved || (form_.orderType() == QStringLiteral("spot") && minimum != shownMinimum)) {
    setBusy(false);
    // Has to come before showError(), because it clears the line under the button.
    form_.followCurrency();  // the minimum's hint follows
    form_.showError(QStringLiteral("The price has changed since it was shown; check it and press \"Create an order\" again."));
    co_return false;
  }
  co_return true;
}

QCoro::Task<void> AddOrderSending::send(json::object values) {
  QPointer<AddOrderSending> self(this);
  create_order::Form order{form_.row(), std::move(values), form_.ports(), form_.orderType()};
  // Held while the order runs; the dialog cannot be closed meanwhile.
  const std::shared_ptr<HttpOrdersRepository> orders = ServiceRegistry::instance().getShared<HttpOrdersRepository>();
  // Holds the QPointer and not this, as news may arrive after the dialog is gone.
  const ActionProgress progress = [self](const QString& text) {
    if (self) self->form_.showStatus(text);
  };
  std::optional<ActionOutcome> outcome;
  QString failure;
  try {
    outcome = co_await orders->createOrder(std::move(order), progress);
  } catch (...) {
    failure = ::errorText(std::current_exception());
  }
  if (!self) co_return;
  // Lifted before the outcome is sorted, since a busy dialog cannot be closed and a failed order
  // needs the button again.
  setBusy(false);
  if (!outcome) {
    qCWarning(lcAddOrder).noquote() << "creating an order failed:" << failure;
    form_.showError(QStringLiteral("Request Failed: ") + failure);
    co_return;
  }
  if (!outcome->done()) {
    // The marketplace's refusal, or what reading the orders after a lost answer found; the
    // values stay for another try.
    form_.showError(outcome->message);
    co_return;
  }
  if (outcome->checked) {
    // Placed, as the orders show after the answer was lost: said here, and not sent again.
    placed_ = true;
    // setBusy(false) above ran while placed_ was still false and enabled the button, so it is
    // disabled here.
    form_.createButton()->setEnabled(false);
    form_.showStatus(outcome->message);
    co_return;
  }
  // The notice belongs to the window, which stays when the dialog goes.
  QWidget* anchor = dialog_->parentWidget() ? dialog_->parentWidget()->window() : nullptr;
  // From here on only the local anchor is used, no member. Without a parent window there is no
  // notice.
  dialog_->accept();
  if (anchor) notices::show(anchor, QStringLiteral("Request Submitted Successfully!"), std::chrono::seconds(4));
}
