/*
 * Builds two small widgets of the same shape, each with two labels that start with a question mark
 * and one request sent from the constructor. The answer rewrites both labels together; nothing
 * here asks again, so the figures stay as they were when fetched. Both requests go through
 * lifetime::callWhileAlive, and a failure is only logged.
 */
#include "presentation/components/price_balance.h"

#include "app/service_registry.h"
#include "infrastructure/repositories/rent_repository.h"
#include "foundation/text_forms.h"
#include "infrastructure/services/error_text.h"
#include "presentation/lifetime_guard.h"

#include <QLabel>
#include <QLoggingCategory>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcHeader, "brimvale.header")

namespace {

// Two lines, one under the other, aligned at the start.
void twoLines(QWidget* box, QLabel* first, QLabel* second) {
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(10, 10, 10, 10);
  layout->setSpacing(0);
  for (QLabel* label : {first, second}) {
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Plain text keeps Qt from reading anything in a label as rich text.
    label->setTextFormat(Qt::PlainText);
    layout->addWidget(label);
  }
}

}  // namespace

BalanceText::BalanceText(QWidget* parent)
    : QWidget(parent),
      btc_(new QLabel(QStringLiteral("BTC wallet: ?"), this)),
      ormix_(new QLabel(QStringLiteral("Ormix wallet: ?"), this)) {
  setObjectName(QStringLiteral("balanceText"));
  btc_->setObjectName(QStringLiteral("btcBalance"));
  ormix_->setObjectName(QStringLiteral("ormixBalance"));
  twoLines(this, btc_, ormix_);
  // The success callback uses this with no check of its own, so it relies on the widget being
  // passed as the first argument. The error callback captures nothing and leaves the labels alone.
  lifetime::callWhileAlive(
      this, ServiceRegistry::instance().get<RentRepository>().fetchBalances(),
      [this](Balances balances) {
        btc_->setText(QStringLiteral("BTC wallet: ") + text_forms::doubleToQString(balances.btcBalance));
        // The whole text is replaced, prefix included, so this line changes from Ormix to ORMIX
        // when the figures arrive.
        ormix_->setText(QStringLiteral("ORMIX wallet: ") + text_forms::doubleToQString(balances.ormixBalance));
      },
      // The wallets keep their question marks; the reason goes to the log.
      [](std::exception_ptr error) { qCWarning(lcHeader).noquote() << "Error fetching balances:" << errorText(error); });
}

// Gives the full line with its prefix, so it reads "BTC wallet: ?" until the fetch succeeds.
QString BalanceText::btcText() const { return btc_->text(); }
QString BalanceText::ormixText() const { return ormix_->text(); }

PriceText::PriceText(QWidget* parent)
    : QWidget(parent),
      btc_(new QLabel(QStringLiteral("BTC price: ?"), this)),
      ormix_(new QLabel(QStringLiteral("Ormix price: ?"), this)) {
  setObjectName(QStringLiteral("priceText"));
  btc_->setObjectName(QStringLiteral("btcPrice"));
  ormix_->setObjectName(QStringLiteral("ormixPrice"));
  twoLines(this, btc_, ormix_);
  // Always a fresh request: the servers feed keeps its own cached prices for the whole run.
  lifetime::callWhileAlive(
      this, ServiceRegistry::instance().get<RentRepository>().fetchPrices(),
      [this](Prices prices) {
        btc_->setText(QStringLiteral("BTC price: ") + text_forms::doubleToQString(prices.btcUsd));
        ormix_->setText(QStringLiteral("ORMIX price: ") + text_forms::doubleToQString(prices.ormixUsd));
      },
      [](std::exception_ptr error) { qCWarning(lcHeader).noquote() << "Error fetching prices:" << errorText(error); });
}

QString PriceText::btcText() const { return btc_->text(); }
QString PriceText::ormixText() const { return ormix_->text(); }
