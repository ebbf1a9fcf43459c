/*
 * Works out what a server costs a day and puts it into words. quote fills everything but the
 * balance, which the caller adds, for instance from balanceIn, before text turns the whole into a
 * sentence. Unknown amounts stay empty optionals all the way, so text leaves them out or explains
 * them instead of showing 0.
 */
#include "infrastructure/repositories/rent_quote.h"

#include "domain/fields/server_fields.h"
#include "foundation/text_forms.h"
#include "infrastructure/repositories/create_order_request.h"
#include "domain/rules/gpu_count.h"

#include <cmath>

namespace rent_quote {

namespace {

// Rounds to whole cents: 1.5625 becomes 156.25, then 156, then 1.56.
QString usdText(double usd) { return text_forms::doubleToQString(std::round(usd * 100) / 100); }

}  // namespace

Quote quote(const GridRow& server, const QString& currency, bool spot, const QString& spotText, const Prices& prices) {
  Quote out;
  out.currency = currency;
  out.spot = spot;
  // Kept at 1 or more because text divides by it.
  out.gpus = std::max(1, utils::extractCountX(server.value(server_fields::kGpu).textForm()));
  // A currency other than these two has the rate 0, which leaves usd empty below.
  out.rate = currency == create_order::kBitcoin ? prices.btcUsd : currency == create_order::kOrmix ? prices.ormixUsd : 0.0;
  if (spot) {
    bool ok = false;
    const double bid = spotText.trimmed().toDouble(&ok);
    if (ok && std::isfinite(bid) && bid > 0) out.price = bid;
  } else {
    out.price = create_order::onDemandPrice(server, currency);
  }
  if (out.price && std::isfinite(out.rate) && out.rate > 0) out.usd = *out.price * out.rate;
  return out;
}

std::optional<double> balanceIn(const Balances& balances, const QString& currency) {
  if (currency == create_order::kBitcoin) return balances.btcBalance;
  if (currency == create_order::kOrmix) return balances.ormixBalance;
  return std::nullopt;
}

QString text(const Quote& quote) {
  QString out;
  if (!quote.price) {
    out = quote.spot ? QStringLiteral("Enter your spot price to see what the order costs.")
                     : QStringLiteral("The marketplace lists no on-demand price in %1 for this server: the order costs "
                                      "what the marketplace asks when it is placed.")
                           .arg(quote.currency);
  } else {
    out = QStringLiteral("%1 %2 a day").arg(text_forms::doubleToQString(*quote.price), quote.currency);
    if (quote.usd) out += QStringLiteral(" (%1 USD)").arg(usdText(*quote.usd));
    if (quote.gpus > 1) {
      out += QStringLiteral("; per GPU %1 %2").arg(text_forms::doubleToQString(*quote.price / quote.gpus), quote.currency);
      // Divides the unrounded total and rounds only for display, so the cents lost in the total
      // are not carried into the share of each GPU.
      if (quote.usd) out += QStringLiteral(" (%1 USD)").arg(usdText(*quote.usd / quote.gpus));
    }
    if (!quote.spot) out += QStringLiteral(", until you cancel it");
  }
  if (quote.balance) out += QStringLiteral("\nBalance: %1 %2").arg(text_forms::doubleToQString(*quote.balance), quote.currency);
  return out;
}

}  // namespace rent_quote
