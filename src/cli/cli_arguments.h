#pragma once
// The command line of brimvale-cli: a command, its options and the options shared with the
// desktop program that say which marketplace and configuration to use.

#include "app/startup_options.h"
#include "cli/row_query.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace cli {

struct RentOptions {
  QString rig;                       // empty when the server is picked by criteria
  bool cheapest = false;             // pick the cheapest free server matching `where`
  QString where;                     // the servers listing's query, as typed
  std::optional<int> gpus;           // with `cheapest`: only servers with exactly this many GPUs
  bool dryRun = false;               // tell what would be sent, send nothing
  QString image;
  QString currency;
  std::optional<QString> spotPrice;  // as typed; a spot order when given
  std::optional<double> maxUsdPerDay;  // the most the order may cost a day, in USD
  QString secretsFile;               // where generated passwords are written, if anywhere
  QString command;                   // the container's start command, if any
};

struct CliRequest {
  // ListNames prints `names`, one a line: what the shell completion is generated from.
  enum class Action { Help, Version, List, Rent, ListNames };
  Action action = Action::Help;
  QString command;  // servers, orders, flashbid, offers, workers or rent
  bool json = false;
  QString where;
  QString sort;
  QString limit;
  bool showPasswords = false;
  RentOptions rent;
  QStringList names;
  StartupOptions startup;
};

// The listing commands, in the order --help lists them.
const QStringList& listingCommands();

// Throws a usage error (exit code 2) for anything it cannot use. `arguments` starts with the
// program name. The application name must be set (the default configuration folder hangs on it).
CliRequest parseArguments(const QStringList& arguments);

QString helpText();

}  // namespace cli
