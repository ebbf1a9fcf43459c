/*
 * Maps a listing command's name to the columns its rows are shown under, by comparing it with five
 * fixed names in turn.
 */
#include "cli/command_columns.h"

#include "domain/columns/flashbid_columns.h"
#include "domain/columns/offer_columns.h"
#include "domain/columns/order_columns.h"
#include "domain/columns/server_columns.h"
#include "domain/columns/worker_columns.h"

namespace cli::command_columns {

std::vector<GridColumn> of(const QString& command) {
  if (command == QStringLiteral("servers")) return server_columns::all();
  if (command == QStringLiteral("orders")) return order_columns::all();
  if (command == QStringLiteral("flashbid")) return flashbid_columns::all();
  if (command == QStringLiteral("offers")) return offer_columns::market();
  if (command == QStringLiteral("workers")) return worker_columns::all();
  // An unknown name is no error here; it gets an empty column set.
  return {};
}

}  // namespace cli::command_columns
