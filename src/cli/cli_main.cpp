// brimvale-cli: the Ormix marketplace from the command line, over the desktop client's own
// repositories, grids' columns, preferences and keyring.

#include "app/core_services.h"
#include "app/service_registry.h"
#include "cli/cli_arguments.h"
#include "cli/exit_codes.h"
#include "cli/listing_commands.h"
#include "cli/listing_output.h"
#include "cli/rent_command.h"
#include "cli/row_query.h"
#include "cli/terminal_text.h"
#include "infrastructure/services/error_text.h"
#include "infrastructure/storage/preferences_store.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTimer>
#include <cstdio>
#include <qcoro/qcorotask.h>

namespace {

// Messages carry the marketplace's own texts (a refusal): one line, control characters made visible.
void say(std::FILE* to, const QString& text) { std::fprintf(to, "%s\n", cli::terminal_text::oneLine(text).toUtf8().constData()); }

// The message a failure ends the program with. The repositories' texts never hold a secret.
QString failureText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const cli::CliFailure& e) {
    return e.message();
  } catch (...) {
    return errorText(error);
  }
}

QCoro::Task<cli::ExitCode> runList(const cli::CliRequest& request) {
  cli::Listing listing = co_await cli::fetchListing(request.command, request.showPasswords);
  cli::RowQuery query;
  query.where = cli::parseWhere(request.where, listing.columns());
  if (!request.sort.isEmpty()) query.sort = cli::parseSort(request.sort, listing.columns());
  if (!request.limit.isEmpty()) query.limit = cli::parseLimit(request.limit);
  const std::vector<std::size_t> rows = cli::selectRows(listing, query);
  if (!cli::writeListing(listing, rows, request.json, stdout)) {
    say(stderr, QStringLiteral("brimvale-cli: the output could not be written"));
    co_return cli::kTransport;
  }
  co_return cli::kOk;
}

QCoro::Task<cli::ExitCode> runRent(const cli::CliRequest& request) {
  // Each line out at once, so it comes before a refusal on stderr that follows it.
  const cli::RentReport report = [](const QString& line) {
    say(stdout, line);
    std::fflush(stdout);
  };
  const QString line = co_await cli::rent(request.rent, report);
  say(stdout, line);
  co_return cli::kOk;
}

QCoro::Task<void> run(cli::CliRequest request) {
  std::exception_ptr error;
  cli::ExitCode code = cli::kOk;
  try {
    const CoreServices services = co_await openCoreServices(request.startup);
    // What went wrong while opening the store (a corrupt file set aside, no keyring) is worth knowing.
    for (const QString& warning : services.store->takeWarnings()) say(stderr, QStringLiteral("brimvale-cli: ") + warning);
    if (request.action == cli::CliRequest::Action::Rent) code = co_await runRent(request);
    else code = co_await runList(request);
  } catch (...) {
    error = std::current_exception();
  }
  if (error) {
    code = cli::exitCodeFor(error);
    say(stderr, QStringLiteral("brimvale-cli: ") + failureText(error));
  }
  QCoreApplication::exit(code);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // The desktop client's name: the default configuration folder and keyring items follow it.
  QCoreApplication::setApplicationName(QStringLiteral("brimvale"));
  QCoreApplication::setApplicationVersion(QStringLiteral(BRIMVALE_VERSION));

  // The program's debug and warning lines are for the desktop client's log; here every failure
  // ends in one message of its own. (QT_LOGGING_RULES still turns them on.)
  QLoggingCategory::setFilterRules(QStringLiteral("brimvale.*=false"));

  cli::CliRequest request;
  try {
    request = cli::parseArguments(QCoreApplication::arguments());
  } catch (const cli::CliFailure& e) {
    say(stderr, QStringLiteral("brimvale-cli: ") + e.message());
    return e.code();
  }
  if (request.action == cli::CliRequest::Action::Help) {
    std::fputs(cli::helpText().toUtf8().constData(), stdout);
    return cli::kOk;
  }
  if (request.action == cli::CliRequest::Action::ListNames) {
    for (const QString& name : request.names) std::printf("%s\n", name.toUtf8().constData());
    return cli::kOk;
  }
  if (request.action == cli::CliRequest::Action::Version) {
    std::printf("%s\n", BRIMVALE_VERSION);
    return cli::kOk;
  }
  QTimer::singleShot(0, [&request] { run(request); });
  const int code = app.exec();
  ServiceRegistry::instance().reset();
  return code;
}
