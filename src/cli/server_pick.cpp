/*
 * Finds the cheapest free server in one pass over the table. A row must pass freeToRent, the
 * conditions and the GPU count, then have a usable price, and for a spot order a minimum within
 * the bid. Counts kept on the way let the refusal tell apart no match, a bid too low and no listed
 * price. The conditions hold column indexes, so they must have been parsed against
 * server_columns::all(), which the listing here is built from.
 */
#include "cli/server_pick.h"

#include "cli/exit_codes.h"
#include "domain/columns/server_columns.h"
#include "domain/fields/server_fields.h"
#include "domain/rules/gpu_count.h"
#include "foundation/text_forms.h"
#include "infrastructure/repositories/create_order_request.h"

#include <cmath>
#include <tuple>

namespace cli {

namespace {

// A field the table lacks gives a default value, so callers need no separate test for a missing
// column.
GridValue cell(const GridTable& table, std::size_t row, const QString& field) {
  const int index = table.fieldIndex(field);
  return index < 0 ? GridValue() : table.value(row, static_cast<std::size_t>(index));
}

// What the order is compared by: the on-demand price, or for a spot order the lowest bid the
// server takes. None when the feed does not list it in the currency.
std::optional<double> listedPrice(const GridRow& server, const PickRules& rules) {
  if (!rules.spotBid) return create_order::onDemandPrice(server, rules.currency);
  const QString& field = rules.currency == create_order::kBitcoin ? server_fields::kSpotBtc : server_fields::kSpotOrmix;
  const std::optional<double> minimum = server.value(field).asNumber();
  // A minimum of 0 counts as a price. NaN must not get through, since it would upset the
  // comparison of keys in pickCheapest.
  if (!minimum || !std::isfinite(*minimum) || *minimum < 0) return std::nullopt;
  return minimum;
}

// Starts with a space so it can be appended as it is: " with 1 GPU", " with 4 GPUs", or nothing
// when no count was asked for.
QString gpusText(const PickRules& rules) {
  if (!rules.gpus) return {};
  return QStringLiteral(" with %1 GPU%2").arg(*rules.gpus).arg(*rules.gpus == 1 ? QString() : QStringLiteral("s"));
}

QString noMatch(const PickRules& rules) {
  const QString query = rules.whereText.trimmed();
  QString text = QStringLiteral("no free server that takes %1").arg(rules.currency);
  if (!query.isEmpty()) text += QStringLiteral(" matches \"%1\"").arg(query);
  text += gpusText(rules);
  if (query.isEmpty()) text += QStringLiteral(" is on the market");
  return text + QStringLiteral("; no order was placed");
}

}  // namespace

QString candidatesText(const PickRules& rules, std::size_t count) {
  const QString query = rules.whereText.trimmed();
  QString text = QStringLiteral("%1 free server%2").arg(count).arg(count == 1 ? QString() : QStringLiteral("s"));
  if (!query.isEmpty()) text += QStringLiteral(" matching \"%1\"").arg(query);
  return text + gpusText(rules);
}

bool freeToRent(const GridTable& servers, std::size_t row, const QString& currency) {
  // A row without "rented" may be rented: only a server said to be free is.
  if (cell(servers, row, server_fields::kRented).textForm() != QStringLiteral("false")) return false;
  if (cell(servers, row, server_fields::kMyServer).toBool()) return false;
  // Only a known value of 0 or less rules the server out; a missing one does not.
  if (const auto hours = cell(servers, row, server_fields::kMrl).asNumber(); hours && *hours <= 0) return false;
  // Only a coin the server lists is taken (the order dialog offers no other).
  return cell(servers, row, currency == create_order::kBitcoin ? server_fields::kAllowedBtc : server_fields::kAllowedOrmix).toBool();
}

Pick pickCheapest(const GridTable& servers, const PickRules& rules) {
  const Listing listing(server_columns::all(), servers);
  const int rigColumn = servers.fieldIndex(server_fields::kRigId);
  std::optional<Pick> best;
  std::tuple<double, double, double> bestKey;  // price, -rating, id: the lowest wins
  std::size_t matched = 0;
  std::size_t overBid = 0;
  for (std::size_t r = 0; r < servers.rowCount(); ++r) {
    if (!freeToRent(servers, r, rules.currency)) continue;
    bool kept = true;
    for (const Condition& condition : rules.where) kept = kept && matches(listing, r, condition);
    if (!kept) continue;
    // The count is read from the text of the GPU cell and must be equal: a server with 8 does not
    // serve a request for 4.
    if (rules.gpus && utils::extractCountX(cell(servers, r, server_fields::kGpu).textForm()) != *rules.gpus) continue;
    // Counted before the price is looked at, so the messages can name servers that fit but have no
    // usable price or ask too much.
    ++matched;
    // Only the price cells: a whole row per server would cost more than the pick itself.
    GridRow prices;
    for (const QString* field : {&server_fields::kOnDemandOrmix, &server_fields::kSpotOrmix, &server_fields::kSpotBtc})
      if (GridValue value = cell(servers, r, *field); !value.isNull()) prices.append(*field, std::move(value));
    const std::optional<double> price = listedPrice(prices, rules);
    if (!price) continue;
    // A bid equal to the minimum is enough: with a bid of 1.5, a minimum of 1.5 stays in and 1.6
    // is counted as over.
    if (rules.spotBid && *price > *rules.spotBid) {
      ++overBid;
      continue;
    }
    // A server without a rating ranks below any rated one.
    const double rating = cell(servers, r, server_fields::kRatingAvg).asNumber().value_or(-1e300);
    // A missing id loses the tie to any ordinary one. Without the id column every server gets 0,
    // and the table's order decides.
    const double id = rigColumn < 0 ? 0 : servers.value(r, static_cast<std::size_t>(rigColumn)).asNumber().value_or(1e300);
    // The rating is negated because the lowest key wins: at the same price, 4.8 gives -4.8 and
    // beats -4.5.
    const std::tuple<double, double, double> key{*price, -rating, id};
    if (!best || key < bestKey) {
      // The 0 stands in for matched, which is final only after the loop and is filled in below.
      best = Pick{r, *price, 0};
      bestKey = key;
    }
  }
  if (best) {
    best->matched = matched;
    return *best;
  }
  if (matched == 0) throw CliFailure(kRefused, noMatch(rules));
  // Matched servers not counted in overBid had no usable price: with 5 matched and 3 over the bid,
  // 2 listed none.
  if (overBid > 0)
    throw CliFailure(kRefused, QStringLiteral("none of the %1 takes a spot bid of %2 %3 (%4 of them ask more); no order was placed")
                                   .arg(candidatesText(rules, matched), text_forms::doubleToQString(*rules.spotBid), rules.currency)
                                   .arg(overBid));
  // Reached only when servers matched but not one had a usable price.
  throw CliFailure(kRefused, QStringLiteral("the marketplace lists no %1 price in %2 for the %3, so none can be called the "
                                            "cheapest; no order was placed")
                                 .arg(rules.spotBid ? QStringLiteral("spot") : QStringLiteral("on-demand"), rules.currency,
                                      candidatesText(rules, matched)));
}

}  // namespace cli
