/*
 * Turns the command line into a CliRequest and throws a usage error for input that does not fit.
 * One shared set of option definitions feeds the parser, the help text and the names printed for
 * shell completion. Parsing answers help, version and completion first, then picks the command,
 * rejects options of the other kind, fills the request's fields and applies the connection options
 * last. Queries, sort fields and limits are passed on as text, not interpreted here.
 */
#include "cli/cli_arguments.h"

#include "app/connection_options.h"
#include "cli/command_columns.h"
#include "cli/exit_codes.h"
#include "domain/entities/market_values.h"

#include <QCommandLineParser>
#include <cmath>

namespace cli {

namespace {

// A new option must also go into addTo(), or the parser rejects it, and into listingOnly() or
// rentOnly(), or it is neither refused with the wrong kind of command nor offered by
// --list-options.
struct Options {
  ConnectionOptions connection;
  QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help and exit.")};
  QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")}, QStringLiteral("Print the version and exit.")};
  QCommandLineOption json{QStringLiteral("json"), QStringLiteral("Write one JSON object per row and line (JSON Lines), keys in column order.")};
  QCommandLineOption where{QStringLiteral("where"),
                           QStringLiteral("Keep the rows where every condition holds: 'field OP value ...', OP one of "
                                          ">= <= != = > < ~ (~: contains, ignoring case). With rent --cheapest: "
                                          "the servers to pick from."),
                           QStringLiteral("QUERY")};
  QCommandLineOption sort{QStringLiteral("sort"), QStringLiteral("Sort by FIELD; -FIELD sorts descending. Rows without a value come last."),
                          QStringLiteral("FIELD")};
  QCommandLineOption limit{QStringLiteral("limit"), QStringLiteral("Show at most N rows."), QStringLiteral("N")};
  QCommandLineOption showPasswords{QStringLiteral("show-passwords"),
                                   QStringLiteral("workers: include the workers' passwords (left out otherwise).")};
  QCommandLineOption image{QStringLiteral("image"),
                           QStringLiteral("rent: the container image, e.g. ormixlabs/jupyter:ubuntu24.04-v2, or any Docker image name."),
                           QStringLiteral("NAME")};
  QCommandLineOption currency{QStringLiteral("currency"), QStringLiteral("rent: ORMIX-Blockchain or bitcoin."),
                              QStringLiteral("CUR")};
  QCommandLineOption spot{QStringLiteral("spot"), QStringLiteral("rent: bid PRICE a day in the spot auction instead of renting on demand."),
                          QStringLiteral("PRICE")};
  // The order of the names matters: error messages use the last one, so the current name follows
  // the older one. Both set the same option.
  QCommandLineOption maxUsdPerDay{{QStringLiteral("max-total"), QStringLiteral("max-usd-per-day")},
                                  QStringLiteral("rent: refuse, without ordering, unless the order's price a day, read right "
                                                 "before ordering, is known and at most USD (--max-total is an older name "
                                                 "of it). An on-demand order runs, and is paid for, until you cancel it."),
                                  QStringLiteral("USD")};
  QCommandLineOption secretsFile{QStringLiteral("secrets-file"),
                                 QStringLiteral("rent: write the passwords generated for the container to FILE (new, "
                                                "readable by you only). Or give them in BRIMVALE_SSH_PASSWORD, "
                                                "BRIMVALE_JUPYTER_TOKEN, BRIMVALE_WEBUI_PASSWORD, BRIMVALE_RIG_PASSWORD."),
                                 QStringLiteral("FILE")};
  QCommandLineOption startCommand{QStringLiteral("command"), QStringLiteral("rent: the command the container runs at start."),
                                  QStringLiteral("TEXT")};
  QCommandLineOption cheapest{QStringLiteral("cheapest"),
                              QStringLiteral("rent: instead of a RIG, pick the cheapest free server (price a day in CUR; ties: higher "
                                             "rating, then lower id) among those --where keeps (all without it).")};
  QCommandLineOption gpus{QStringLiteral("gpus"), QStringLiteral("rent --cheapest: only servers with exactly N GPUs."),
                          QStringLiteral("N")};
  QCommandLineOption dryRun{QStringLiteral("dry-run"),
                            QStringLiteral("rent: print the server and the request that would be sent (passwords as <generated> "
                                           "or <from BRIMVALE_...>), and send nothing and write no file.")};
  // For the shell completion, generated from the program at build time; not for people.
  QCommandLineOption listFields{QStringLiteral("list-fields"), QStringLiteral("The fields of a listing, one a line."),
                                QStringLiteral("COMMAND")};
  QCommandLineOption listCommands{QStringLiteral("list-commands"), QStringLiteral("The commands, one a line.")};
  QCommandLineOption listCurrencies{QStringLiteral("list-currencies"), QStringLiteral("The currencies, one a line.")};

  QCommandLineOption listOptions{QStringLiteral("list-options"), QStringLiteral("The options a command takes, one a line."),
                                 QStringLiteral("COMMAND")};

  // Hidden options are still parsed like the others; they are only left out of the help text.
  Options() {
    for (QCommandLineOption* hidden : {&listFields, &listCommands, &listCurrencies, &listOptions})
      hidden->setFlags(QCommandLineOption::HiddenFromHelp);
  }

  // The options that go with one kind of command only; --where serves both.
  QList<const QCommandLineOption*> listingOnly() const { return {&json, &sort, &limit, &showPasswords}; }
  // These lists hold pointers to members, so they are valid only as long as this object. The
  // shared instance from options() lasts until the program ends.
  QList<const QCommandLineOption*> rentOnly() const {
    return {&image, &currency, &spot, &maxUsdPerDay, &secretsFile, &startCommand, &cheapest, &gpus, &dryRun};
  }
  // Every option `command` takes, as --help lists them.
  QList<const QCommandLineOption*> takenBy(const QString& command) const {
    // Starts with what both kinds of command take. For rent, --where is included although
    // parseArguments() accepts it only together with --cheapest.
    QList<const QCommandLineOption*> taken = {&help, &version, &where};
    const bool rent = command == QStringLiteral("rent");
    // --show-passwords sits among the listing options but is kept for workers alone, matching the
    // check in parseArguments().
    for (const QCommandLineOption* option : rent ? rentOnly() : listingOnly())
      if (option != &showPasswords || command == QStringLiteral("workers")) taken << option;
    taken << &connection.marketUrl << &connection.configDir << &connection.caCert;
    return taken;
  }

  void addTo(QCommandLineParser& parser) const {
    // Makes -json mean --json; Qt's default would read it as the separate short options j, s, o
    // and n.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOptions({help, version, json, where, sort, limit, showPasswords, image, currency, spot, maxUsdPerDay, secretsFile,
                       startCommand, cheapest, gpus, dryRun, listFields, listCommands, listCurrencies, listOptions});
    parser.addOptions(connection.all());
  }
};

// Built at the first call and shared by parsing and help, so both work from the same definitions.
const Options& options() {
  static const Options all;
  return all;
}

// Zero passes despite the name. Surrounding spaces are ignored, so " 2.5 " gives 2.5, while "-1",
// "abc" and an empty text throw. The option's name is only used in the message.
double positiveNumber(const QString& text, const QString& option) {
  bool ok = false;
  const double value = text.trimmed().toDouble(&ok);
  if (!ok || !std::isfinite(value) || value < 0)
    throw usageError(QStringLiteral("%1 takes a number, 0 or more (got \"%2\")").arg(option, text));
  return value;
}

// toInt() fails on fractions and on values too large for an int, so "2.5" is refused rather than
// cut to 2; "0" converts but fails the range test.
int gpuCount(const QString& text) {
  bool ok = false;
  const int value = text.trimmed().toInt(&ok);
  if (!ok || value < 1) throw usageError(QStringLiteral("--gpus takes a whole number of GPUs, 1 or more (got \"%1\")").arg(text));
  return value;
}

// What the shell completion asks for, or nothing when it asks for nothing.
std::optional<QStringList> namesAsked(const QCommandLineParser& parser, const Options& o) {
  // The first request found wins if several are given. rent is added by hand because
  // listingCommands() leaves it out.
  if (parser.isSet(o.listCommands)) return listingCommands() + QStringList{QStringLiteral("rent")};
  if (parser.isSet(o.listCurrencies)) return QStringList{currencies::kOrmix, currencies::kBitcoin};
  if (parser.isSet(o.listOptions)) {
    const QString command = parser.value(o.listOptions);
    if (command != QStringLiteral("rent") && !listingCommands().contains(command))
      throw usageError(QStringLiteral("--list-options takes a command (got \"%1\")").arg(command));
    QStringList names;
    // One-letter names are skipped, so help yields only --help, while an option with two long
    // names yields both, such as --max-total and --max-usd-per-day.
    for (const QCommandLineOption* option : o.takenBy(command))
      for (const QString& name : option->names())
        if (name.size() > 1) names << QStringLiteral("--") + name;
    return names;
  }
  // No value means no completion was asked for, which lets parseArguments() carry on; that differs
  // from a request whose list is empty.
  if (!parser.isSet(o.listFields)) return std::nullopt;
  const QString command = parser.value(o.listFields);
  if (!listingCommands().contains(command))
    throw usageError(QStringLiteral("--list-fields takes one of %1 (got \"%2\")").arg(listingCommands().join(QStringLiteral(", ")), command));
  QStringList fields;
  // The names come from the command's column definitions, so the completion follows changes to the
  // columns.
  for (const GridColumn& column : command_columns::of(command)) fields << column.field;
  return fields;
}

}  // namespace

// Holds the commands that print rows. The order shows in error messages and in --list-commands. A
// command added here is accepted by parseArguments() as a listing and needs its columns in
// command_columns as well.
const QStringList& listingCommands() {
  static const QStringList commands = {QStringLiteral("servers"), QStringLiteral("orders"), QStringLiteral("flashbid"),
                                       QStringLiteral("offers"), QStringLiteral("workers")};
  return commands;
}

// The first element of the arguments is the program's name, which Qt skips. The application name
// must be set before the call, because applying the connection options derives the default
// configuration folder from it.
CliRequest parseArguments(const QStringList& arguments) {
  const Options& o = options();
  QCommandLineParser parser;
  o.addTo(parser);
  // parse() only reports a failure, whereas Qt's process() would print a message and end the
  // program itself. This way every mistake reaches the caller as a usage error.
  if (!parser.parse(arguments)) throw usageError(parser.errorText());
  CliRequest request;
  // Help leaves the action at its default and comes before any check of the command, so "rent
  // --help" works without a rig or an image.
  if (parser.isSet(o.help)) return request;
  if (parser.isSet(o.version)) {
    request.action = CliRequest::Action::Version;
    return request;
  }
  // Handled before the positional arguments are looked at, because a completion request comes
  // without a command.
  if (std::optional<QStringList> names = namesAsked(parser, o)) {
    request.action = CliRequest::Action::ListNames;
    request.names = std::move(*names);
    return request;
  }
  const QStringList positional = parser.positionalArguments();
  if (positional.isEmpty()) throw usageError(QStringLiteral("no command given; see --help"));
  request.command = positional.first();
  // rent is tested on its own because it is not one of the listing commands.
  const bool rent = request.command == QStringLiteral("rent");
  if (!rent && !listingCommands().contains(request.command))
    throw usageError(QStringLiteral("unknown command \"%1\"; the commands are: %2, rent")
                         .arg(request.command, listingCommands().join(QStringLiteral(", "))));

  // Options of the other kind of command are mistakes, not something to ignore.
  for (const QCommandLineOption* option : rent ? o.listingOnly() : o.rentOnly())
    if (parser.isSet(*option))
      throw usageError(QStringLiteral("--%1 does not go with %2").arg(option->names().constLast(), request.command));
  // For rent the loop above has already refused this option; here it is refused for the other
  // listings, such as servers.
  if (!rent && parser.isSet(o.showPasswords) && request.command != QStringLiteral("workers"))
    throw usageError(QStringLiteral("--show-passwords goes with workers only"));

  if (rent) {
    request.action = CliRequest::Action::Rent;
    RentOptions& r = request.rent;
    r.cheapest = parser.isSet(o.cheapest);
    if (r.cheapest) {
      // One way of naming the server at a time: a rig id picks it, --cheapest lets the program pick.
      if (positional.size() > 1)
        throw usageError(QStringLiteral("rent takes a rig id or --cheapest, not both (got \"%1\" with --cheapest)").arg(positional[1]));
      r.where = parser.value(o.where);
      // The field keeps its default when --gpus is absent, so only a count the user gave is
      // checked and stored.
      if (parser.isSet(o.gpus)) r.gpus = gpuCount(parser.value(o.gpus));
    } else {
      if (parser.isSet(o.where))
        throw usageError(QStringLiteral("rent --where needs --cheapest: it names which servers to pick from, and --cheapest how "
                                        "to pick one (or give a rig id instead)"));
      if (parser.isSet(o.gpus)) throw usageError(QStringLiteral("rent --gpus needs --cheapest (a rig id names the server already)"));
      // The command itself counts as a positional argument: "rent 123" gives two entries, and the
      // rig id is the second. Fewer or more are refused.
      if (positional.size() != 2)
        throw usageError(QStringLiteral("rent takes one rig id, or --cheapest: rent RIG --image NAME --currency CUR"));
      r.rig = positional[1];
    }
    r.dryRun = parser.isSet(o.dryRun);
    // Trimmed before the emptiness tests below, so a value of spaces only counts as missing.
    r.image = parser.value(o.image).trimmed();
    r.currency = parser.value(o.currency).trimmed();
    if (r.image.isEmpty()) throw usageError(QStringLiteral("rent needs --image NAME"));
    // Only presence is checked here; the text is not compared with the known currency names.
    if (r.currency.isEmpty()) throw usageError(QStringLiteral("rent needs --currency CUR (ORMIX-Blockchain or bitcoin)"));
    // Kept as text, without the number check that --max-usd-per-day gets below.
    if (parser.isSet(o.spot)) r.spotPrice = parser.value(o.spot).trimmed();
    // Stored only when given, so a limit of 0 is a real limit and differs from having none. Either
    // name of the option leads here.
    if (parser.isSet(o.maxUsdPerDay))
      r.maxUsdPerDay = positiveNumber(parser.value(o.maxUsdPerDay), QStringLiteral("--max-usd-per-day"));
    r.secretsFile = parser.value(o.secretsFile);
    r.command = parser.value(o.startCommand);
  } else {
    // The list cannot be empty at this point, so a size other than 1 means at least two entries
    // and positional[1] exists for the message.
    if (positional.size() != 1)
      throw usageError(QStringLiteral("%1 takes no arguments besides options (got \"%2\")").arg(request.command, positional[1]));
    request.action = CliRequest::Action::List;
    request.json = parser.isSet(o.json);
    request.where = parser.value(o.where);
    request.sort = parser.value(o.sort);
    // The text goes on unchecked, so whoever uses the request has to turn it into a number.
    request.limit = parser.isSet(o.limit) ? parser.value(o.limit) : QString();
    request.showPasswords = parser.isSet(o.showPasswords);
  }

  // The address is checked before apply() uses it. Both come after the other checks because
  // apply() can install a certificate authority for later clients, an effect beyond the request
  // that a mistyped command should not have. The help, version and completion paths return earlier
  // and leave request.startup as constructed.
  if (const auto problem = o.connection.marketUrlProblem(parser, QStringLiteral("brimvale-cli"))) throw usageError(*problem);
  if (const auto problem = o.connection.apply(parser, request.startup, QStringLiteral("brimvale-cli"))) throw usageError(*problem);
  return request;
}

// Uses a parser that is filled with the options but never parses anything. Qt takes the program
// name for its usage line from the QCoreApplication, so one must exist.
QString helpText() {
  const Options& o = options();
  QCommandLineParser parser;
  o.addTo(parser);
  // The command list and exit codes are written by hand, unlike the option list that Qt generates,
  // so a change to either has to be made here too.
  parser.setApplicationDescription(QStringLiteral(
      "brimvale-cli, the Ormix marketplace from the command line, with the sign-in and settings of the brimvale "
      "desktop client (sign in there first).\n"
      "\n"
      "Commands:\n"
      "  servers          the rentable servers (the GPU tab's servers grid)\n"
      "  orders           your orders\n"
      "  flashbid         the servers open for bidding in the spot auction\n"
      "  offers           the MARLO lending market's open offers\n"
      "  workers          the HiveOS workers kept on this computer\n"
      "  rent RIG         rent the server RIG (--image NAME --currency CUR [--spot PRICE] [--max-usd-per-day USD]\n"
      "                   [--dry-run]) on demand (it runs, and is paid for, until you cancel it), or bid for it in\n"
      "                   the spot auction\n"
      "  rent --cheapest  rent instead the cheapest free server that --where QUERY keeps (any without it),\n"
      "                   with exactly --gpus N GPUs if given, read right before ordering: the lowest price a day\n"
      "                   in CUR (spot: the lowest minimum bid), then the higher rating, then the lower id; it\n"
      "                   tells which server it picked, for how much and among how many\n"
      "\n"
      "Listings print an aligned table, or JSON Lines with --json; fields are the grid's column names.\n"
      "  brimvale-cli servers --where 'gpuram>=24 on_demand_ormix_usd_gpu<0.5 net_cc=DE' --sort=-gpuram --limit 10\n"
      "\n"
      "Exit codes: 0 ok (for rent: the order is placed, also when its answer was lost and your orders show it, or "
      "the server turns out to be rented by you already); "
      "2 usage (bad option, query, field or command); 3 refused (the marketplace said no, no sign-in is stored "
      "for this marketplace, the order's price is above --max-usd-per-day or not known, or no free server "
      "matches --cheapest); 4 transport (no "
      "connection, time-out, a reply that cannot be read; nothing was changed); 5 outcome unknown (rent: the "
      "answer was lost after the order may have reached the marketplace, and your orders could not be read; the "
      "--secrets-file is kept: look at your orders before renting again)."));
  QString text = parser.helpText();
  // Qt names the program by its file; the usage line is ours.
  const qsizetype end = text.indexOf(QLatin1Char('\n'));
  // The remainder begins at the first line break itself, so only Qt's usage line is replaced and
  // the description stays on its own line.
  return QStringLiteral("Usage: brimvale-cli COMMAND [options]") + text.mid(end);
}

}  // namespace cli
