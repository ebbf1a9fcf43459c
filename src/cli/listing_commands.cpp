/*
 * Fetches the rows of one listing command and pairs them with its columns. fetchListing picks the
 * source by name and checks the credential that source needs before it sends a request. Flashbid
 * and servers arrive as finished tables, while offers and workers are gathered as rows that
 * Listing turns into a table.
 */
#include "cli/listing_commands.h"

#include "domain/fields/worker_fields.h"
#include "app/core_services.h"
#include "app/service_registry.h"
#include "cli/exit_codes.h"
#include "infrastructure/net/api_client.h"
#include "infrastructure/repositories/flashbid_repository.h"
#include "infrastructure/repositories/hiveos_workers_repository.h"
#include "infrastructure/repositories/offers_repository.h"
#include "infrastructure/repositories/orders_repository.h"
#include "infrastructure/repositories/rent_repository.h"
#include "infrastructure/storage/credential_origins.h"
#include "infrastructure/storage/preferences_store.h"
#include "infrastructure/services/settings_service.h"
#include "domain/columns/flashbid_columns.h"
#include "domain/columns/order_columns.h"
#include "domain/columns/server_columns.h"
#include "domain/columns/offer_columns.h"
#include "domain/columns/worker_columns.h"

namespace cli {

namespace {

QCoro::Task<Listing> offers() {
  auto& repository = ServiceRegistry::instance().get<OffersRepository>();
  std::vector<GridRow> rows;
  // Page after page until one comes back empty or the reported count is reached.
  for (;;) {
    // The offset is the number of rows held so far. With a count of 250 and pages of 100, the
    // requests start at 0, 100 and 200, and the third page ends the loop.
    const std::int64_t offset = static_cast<std::int64_t>(rows.size());
    OffersFetchResult page = co_await repository.fetchOfferRows(offset);
    // Ends the loop when fewer rows exist than the count promises; the offset would otherwise stop
    // moving and the same request repeat forever.
    if (page.items.empty()) break;
    for (GridRow& row : page.items) rows.push_back(std::move(row));
    if (static_cast<std::int64_t>(rows.size()) >= page.count) break;
  }
  co_return Listing(offer_columns::market(), rows);
}

// Reads saved credentials only, with no request. Dropping the password column also keeps the
// passwords out of the listing's table, since Listing copies only fields that have a column.
Listing workers(bool showPasswords) {
  const auto credentials = ServiceRegistry::instance().get<WorkersRepository>().getSavedCredentials();
  std::vector<GridColumn> columns;
  for (GridColumn& column : worker_columns::all())
    if (showPasswords || column.field != worker_fields::kPassword) columns.push_back(std::move(column));
  return Listing(std::move(columns), worker_columns::rows(credentials));
}

}  // namespace

void requireSignIn() {
  // A sign-in kept for another marketplace address is not sent here.
  if (!credential_origins::read(ServiceRegistry::instance().get<PreferencesStore>(), credential_origins::kSignInToken))
    throw CliFailure(kRefused, QStringLiteral("not signed in for %1: sign in with the brimvale desktop client first (with the "
                                              "same --config-dir and --market-url)")
                                   .arg(Endpoints::current().marketWebBase));
}

// The command is taken by value so that the coroutine owns it while suspended.
QCoro::Task<Listing> fetchListing(QString command, bool showPasswords) {
  auto& registry = ServiceRegistry::instance();
  if (command == QStringLiteral("workers")) co_return workers(showPasswords);
  if (command == QStringLiteral("flashbid")) {
    const auto& key = registry.get<SettingsService>().userAuthKey;
    if (!key || key->isEmpty())
      throw CliFailure(kRefused, QStringLiteral("no marketplace API key is stored for %1: enter it in the desktop client's "
                                                "Settings")
                                     .arg(Endpoints::current().marketApiBase));
    GridTable table = co_await registry.get<FlashbidRepository>().fetchFlashbidServers();
    co_return Listing(flashbid_columns::all(), std::move(table));
  }
  // Workers and flashbid have returned above, so they work without a sign-in; what follows needs
  // one.
  requireSignIn();
  if (command == QStringLiteral("servers")) {
    GridTable table = co_await registry.get<RentRepository>().fetchRentServers();
    co_return Listing(server_columns::all(), std::move(table));
  }
  if (command == QStringLiteral("orders")) {
    HttpOrdersRepository repository(registry.get<ApiClient>().gateway(), registryOrderRowContext());
    GridTable table = co_await repository.fetchOrderRows();
    co_return Listing(order_columns::all(), std::move(table));
  }
  // The last case is not compared by name: anything unmatched so far is listed as offers.
  Listing market = co_await offers();
  co_return market;
}

}  // namespace cli
