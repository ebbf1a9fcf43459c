/*
 * Places a rent order, or describes it in a dry run. rent() checks the options, gathers the
 * secrets and requires a sign-in before its first request; then it reads servers and coin prices,
 * finds the server, quotes it with rentPrice and holds the quote to the limit with checkCap. The
 * secrets file is written just before the order is sent, so the passwords are on disk before a
 * container can start with them. The outcome then decides whether that file stays. Failures
 * decided here leave as CliFailure, which carries the exit code.
 */
#include "cli/rent_command.h"

#include "domain/fields/server_fields.h"
#include "app/service_registry.h"
#include "cli/exit_codes.h"
#include "cli/listing_commands.h"
#include "cli/server_pick.h"
#include "domain/columns/server_columns.h"
#include "foundation/json_text.h"
#include "foundation/text_forms.h"
#include "infrastructure/market/market_web_calls.h"
#include "infrastructure/net/endpoints.h"
#include "infrastructure/repositories/create_order_request.h"
#include "infrastructure/repositories/orders_repository.h"
#include "infrastructure/repositories/rent_repository.h"
#include "domain/rules/password.h"

#include <QFile>
#include <QFileInfo>
#include <boost/json.hpp>
#include <cmath>
#include <cstdio>
#include <map>

namespace json = boost::json;

namespace cli {

namespace {

// Links an image's field to the environment variable that may supply it. A field without an entry
// here can only be generated.
const std::map<QString, const char*>& secretEnvironment() {
  static const std::map<QString, const char*> names = {{QStringLiteral("ssh_password"), "BRIMVALE_SSH_PASSWORD"},
                                                       {QStringLiteral("jupyter_token"), "BRIMVALE_JUPYTER_TOKEN"},
                                                       {QStringLiteral("webui_password"), "BRIMVALE_WEBUI_PASSWORD"},
                                                       {QStringLiteral("rig_password"), "BRIMVALE_RIG_PASSWORD"},
                                                       {QStringLiteral("rig_id"), "BRIMVALE_RIG_ID"}};
  return names;
}

// A generated field appears in both members: its value in the first, its name in the second.
struct Secrets {
  std::vector<std::pair<QString, QString>> values;  // field, value; in the image's order
  QStringList generated;                            // the fields made up here
};

// Each field from its environment variable, else generated as the dialog's generate button does.
// A dry run shows where each would come from instead of its value.
Secrets secretsFor(const QString& image, bool dryRun) {
  Secrets secrets;
  for (const QString& field : create_order::imageNeeds(image).generatedFields) {
    const auto name = secretEnvironment().find(field);
    QString value = name != secretEnvironment().end() ? qEnvironmentVariable(name->second) : QString();
    // A variable that is unset and one set to nothing both read as empty, so both lead to a
    // generated value.
    if (value.isEmpty()) {
      value = dryRun ? QStringLiteral("<generated>") : utils::generatePassword();
      // Recorded in a dry run too, so that rent() asks for a secrets file just as it would for the
      // real order.
      secrets.generated << field;
    } else if (dryRun) {
      value = QStringLiteral("<from %1>").arg(QLatin1String(name->second));
    }
    secrets.values.emplace_back(field, value);
  }
  return secrets;
}

// Only the renter may read the file; it is never replaced, so no earlier secrets are lost.
void writeSecrets(const QString& path, const Secrets& secrets) {
  QString text;
  for (const auto& [field, value] : secrets.values) text += field + QLatin1Char('=') + value + QLatin1Char('\n');
  QFile file(path);
  // NewOnly makes creation itself fail when the file exists. That also covers a file that appeared
  // after the earlier check in rent().
  if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
    throw usageError(QStringLiteral("cannot create the secrets file %1 (%2); it must not exist yet").arg(path, file.errorString()));
  const QByteArray bytes = text.toUtf8();
  // The flush is part of the test because write() may only fill a buffer. A partial file is
  // removed, so the same name can be used again.
  if (file.write(bytes) != bytes.size() || !file.flush()) {
    file.remove();
    throw CliFailure(kTransport, QStringLiteral("cannot write the secrets file %1; no order was placed").arg(path));
  }
}

// Compares text forms, so a typed id matches whatever type the table's cell has. The first match
// wins; a missing column counts as not found.
std::optional<GridRow> serverRow(const GridTable& table, const QString& rig) {
  const int field = table.fieldIndex(server_fields::kRigId);
  if (field < 0) return std::nullopt;
  for (std::size_t r = 0; r < table.rowCount(); ++r)
    if (table.value(r, static_cast<std::size_t>(field)).textForm() == rig) return table.row(r);
  return std::nullopt;
}

// Rounds to cents: 3.14159 becomes 314.159, then 314, then 3.14.
QString usdText(double usd) { return text_forms::doubleToQString(std::round(usd * 100) / 100); }

// The spot bid as a number; a usage error when it is not one.
std::optional<double> spotBid(const RentOptions& options) {
  if (!options.spotPrice) return std::nullopt;
  bool ok = false;
  const double price = options.spotPrice->toDouble(&ok);
  if (!ok || !std::isfinite(price) || price < 0)
    throw usageError(QStringLiteral("--spot takes a price, a number (got \"%1\")").arg(*options.spotPrice));
  return price;
}

// Why this server: what it costs, its rating and among how many it was the cheapest.
QString pickLine(const GridRow& server, const Pick& pick, const PickRules& rules, const RentPrice& price) {
  const QString& currency = rules.currency;
  QString line = QStringLiteral("picked server %1: ").arg(server.value(server_fields::kRigId).textForm());
  // A spot order shows two prices: the listed minimum first, then the quoted one as the bid.
  if (rules.spotBid) line += QStringLiteral("spot minimum %1 %2 a day, your bid ").arg(text_forms::doubleToQString(pick.listedPrice), currency);
  line += price.price ? QStringLiteral("%1 %2 a day").arg(text_forms::doubleToQString(*price.price), currency)
                      : QStringLiteral("no price listed in %1").arg(currency);
  line += price.usd ? QStringLiteral(" (%1 USD)").arg(usdText(*price.usd)) : QStringLiteral(" (USD rate not known)");
  const std::optional<double> rating = server.value(server_fields::kRatingAvg).asNumber();
  line += QStringLiteral(", rating %1").arg(rating ? text_forms::doubleToQString(*rating) : QStringLiteral("none"));
  line += QStringLiteral("; the %1 of %2")
              .arg(rules.spotBid ? QStringLiteral("lowest minimum") : QStringLiteral("cheapest"), candidatesText(rules, pick.matched));
  return line;
}

}  // namespace

RentPrice rentPrice(const GridRow& server, const RentOptions& options, double ormixUsd, double btcUsd) {
  // Tests whether a bid was given, not its value, so a bid of 0 is checked against the minimum as
  // well. The call also throws for a bid that is no number, before its text is used below.
  if (spotBid(options)) {
    const QString below = create_order::spotPriceMessage(*options.spotPrice, create_order::minSpotPrice(server, options.currency));
    if (!below.isEmpty()) throw CliFailure(kRefused, below);
  }
  // Prices takes the bitcoin rate first, while this function takes it last. Both are doubles, so
  // the compiler would not notice a swap.
  return rent_quote::quote(server, options.currency, options.spotPrice.has_value(), options.spotPrice.value_or(QString()),
                           Prices{btcUsd, ormixUsd});
}

void checkCap(const RentPrice& price, const RentOptions& options) {
  // Without a limit nothing is checked, and an order whose price or rate is unknown may go ahead.
  if (!options.maxUsdPerDay) return;
  // With a limit, an unknown price refuses the order. This comes before the rate and the amount so
  // that the message names the first thing missing.
  if (!price.price)
    throw CliFailure(kRefused, QStringLiteral("the marketplace lists no price in %1 for server %2, so the order cannot be held to "
                                              "--max-usd-per-day; no order was placed")
                                   .arg(options.currency, options.rig));
  // A zero, negative or non-finite rate gives no usable USD amount to hold against the limit.
  if (!std::isfinite(price.rate) || price.rate <= 0)
    throw CliFailure(kRefused, QStringLiteral("the USD rate of %1 is not known (read %2), so the order cannot be held to "
                                              "--max-usd-per-day; no order was placed")
                                   .arg(options.currency, text_forms::doubleToQString(price.rate)));
  // A cost equal to the limit passes: with a limit of 5, 5 is accepted and 5.01 refused. The
  // unrounded amount is compared; only the message rounds it to cents.
  if (!price.usd || *price.usd > *options.maxUsdPerDay)
    throw CliFailure(kRefused, QStringLiteral("server %1 costs %2 USD a day now, more than --max-usd-per-day %3; no order was placed")
                                   .arg(options.rig, usdText(price.usd.value_or(0)), text_forms::doubleToQString(*options.maxUsdPerDay)));
}

// Options are taken by value: the coroutine needs them after it suspends, and a picked server's id
// is written into them.
QCoro::Task<QString> rent(RentOptions options, RentReport report) {
  if (options.currency != create_order::kOrmix && options.currency != create_order::kBitcoin)
    throw usageError(QStringLiteral("--currency is %1 or %2 (got \"%3\")").arg(create_order::kOrmix, create_order::kBitcoin, options.currency));
  // The criteria are read before anything is fetched: a mistyped field costs no request.
  std::optional<PickRules> rules;
  if (options.cheapest)
    rules = PickRules{options.where, parseWhere(options.where, server_columns::all()), options.gpus, options.currency, spotBid(options)};
  const Secrets secrets = secretsFor(options.image, options.dryRun);
  // Values from the environment are known to the caller already, so only generated ones make the
  // file necessary.
  if (!secrets.generated.isEmpty() && options.secretsFile.isEmpty())
    throw usageError(QStringLiteral("the image starts with %1, which would be generated and then lost: give --secrets-file FILE "
                                    "to keep them, or set them in the environment (see --help)")
                         .arg(secrets.generated.join(QStringLiteral(", "))));
  // Checked early to spare the requests; writeSecrets checks again when it creates the file.
  if (!options.secretsFile.isEmpty() && QFileInfo::exists(options.secretsFile))
    throw usageError(QStringLiteral("the secrets file %1 exists already; name a new one").arg(options.secretsFile));
  requireSignIn();

  // The price at rental time: the servers and coin prices read now, not from any earlier listing.
  auto& registry = ServiceRegistry::instance();
  auto& servers = registry.get<RentRepository>();
  const GridTable table = co_await servers.fetchRentServers();
  // Stays empty when the server was named, which is how later steps know whether there is a pick
  // to explain.
  std::optional<Pick> pick;
  std::optional<GridRow> server;
  if (rules) {
    pick = pickCheapest(table, *rules);
    server = table.row(pick->row);
    // From here on a picked server is treated like a named one: messages and the limit check read
    // its id from the options.
    options.rig = server->value(server_fields::kRigId).textForm();
  } else {
    server = serverRow(table, options.rig);
  }
  if (!server) throw CliFailure(kRefused, QStringLiteral("server %1 is not among the marketplace's servers").arg(options.rig));
  // Asked for only once the server is found, so an unknown id costs no price request.
  const Prices coins = co_await servers.prices();
  const RentPrice price = rentPrice(*server, options, coins.ormixUsd, coins.btcUsd);
  // Reported before the limit is checked, so the user sees which server was picked even when its
  // cost is then refused.
  if (pick) report(pickLine(*server, *pick, *rules, price));
  // Stands before the dry run branch, so a dry run is refused for the same cost as a real order.
  checkCap(price, options);

  json::object values;
  values["currency"] = json_text::toJsonString(options.currency);
  values["image"] = json_text::toJsonString(options.image);
  values["type"] = options.spotPrice ? "spot" : "on-demand";
  // The bid is sent as typed, not as the parsed number, so its digits are not changed by a
  // conversion.
  if (options.spotPrice) values["spotprice"] = json_text::toJsonString(*options.spotPrice);
  // In a dry run these are placeholders such as <generated>, never the real values.
  for (const auto& [field, value] : secrets.values) values[field.toStdString()] = json_text::toJsonString(value);
  if (!options.command.isEmpty()) values["command"] = json_text::toJsonString(options.command);
  const QString orderType = options.spotPrice ? QStringLiteral("spot") : QStringLiteral("on-demand");
  // The form holds its own copy of the server row and takes over the values.
  create_order::Form order{*server, std::move(values), create_order::imageNeeds(options.image).ports, orderType};

  if (options.dryRun) {
    // The body the order would carry, as the orders repository builds it; the sign-in token it
    // would also carry is left out, and the passwords are only named.
    report(QStringLiteral("dry run: would order server %1 (%2), %3").arg(options.rig, orderType, rent_quote::text(price)));
    // Builds the request without sending it; the order form is only read here.
    const RemoteCall call = market_web_calls::createOrder(create_order::body(order.server, order.values, order.ports, order.orderType)).request;
    report(QStringLiteral("dry run: %1 %2%3 with your sign-in and:")
               .arg(QString::fromLatin1(call.method), Endpoints::current().marketWebBase, call.path));
    report(QString::fromStdString(json_text::write(std::get<json::value>(call.body))));
    QString last = QStringLiteral("dry run: nothing was sent");
    if (!options.secretsFile.isEmpty()) last += QStringLiteral(" and %1 was not written").arg(options.secretsFile);
    co_return last;
  }

  // Must come before createOrder: if the file cannot be written, the exception leaves while
  // nothing has been ordered.
  if (!options.secretsFile.isEmpty()) writeSecrets(options.secretsFile, secrets);
  // Held as a shared pointer so that the repository lives until the awaited order is finished.
  const std::shared_ptr<HttpOrdersRepository> orders = registry.getShared<HttpOrdersRepository>();
  // Progress goes to stderr, which leaves stdout to the result.
  const ActionProgress progress = [](const QString& text) { std::fprintf(stderr, "brimvale-cli: %s\n", text.toUtf8().constData()); };
  // The form is moved away and must not be used afterwards. The outcome is then sorted in a fixed
  // order: unknown, not done, placed earlier, and last newly placed.
  const ActionOutcome outcome = co_await orders->createOrder(std::move(order), progress);
  if (outcome.unknown()) {
    // The order may run: its passwords stay.
    QString why = outcome.message;
    if (!options.secretsFile.isEmpty()) why += QStringLiteral(" The passwords are kept in %1.").arg(options.secretsFile);
    throw CliFailure(kUnknown, why);
  }
  if (!outcome.done()) {
    // Refused for sure, or the orders show none on the server: the passwords belong to no container.
    if (!options.secretsFile.isEmpty()) QFile::remove(options.secretsFile);
    const QString why = outcome.message.isEmpty() ? QStringLiteral("the marketplace did not take the order") : outcome.message;
    throw CliFailure(kRefused, why);
  }
  // Looked at only for an outcome that is done, so it ends in success although this run ordered
  // nothing.
  if (outcome.earlier) {
    // This run placed nothing: its passwords belong to no container; the earlier order keeps its own.
    if (!options.secretsFile.isEmpty()) QFile::remove(options.secretsFile);
    co_return QStringLiteral("server %1 is rented by you already: order %2 (placed earlier, with the passwords it was "
                             "given then)")
        .arg(options.rig)
        .arg(outcome.orderId.value_or(0));
  }
  // The line grows by what is known: an order without an id, price or status simply lacks that
  // part.
  QString line = QStringLiteral("ordered server %1: %2").arg(options.rig, orderType);
  if (outcome.orderId) line += QStringLiteral(", order %1").arg(*outcome.orderId);
  if (price.price) line += QStringLiteral(", %1 %2 a day").arg(text_forms::doubleToQString(*price.price), options.currency);
  if (price.usd) line += QStringLiteral(" (%1 USD)").arg(usdText(*price.usd));
  if (!outcome.status.isEmpty()) line += QStringLiteral(", status %1").arg(outcome.status);
  // Tells the user that success was read from the orders list, not from the reply itself.
  if (outcome.checked) line += QStringLiteral("; the answer was lost, and your orders show it placed");
  if (!options.secretsFile.isEmpty()) line += QStringLiteral("; passwords in %1").arg(options.secretsFile);
  co_return line;
}

}  // namespace cli
