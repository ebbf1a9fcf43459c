/*
 * Supplies the worker list's columns and turns kept credentials into rows that fill them.
 */
#include "domain/columns/worker_columns.h"

#include "domain/fields/worker_fields.h"

namespace worker_columns {

std::vector<GridColumn> all() {
  using namespace worker_fields;
  return field_entry::columns(kListing, {Id, Name, Password, RentedServer});
}

// Each row carries the same four fields that all() names; an empty list gives no rows.
std::vector<GridRow> rows(const QList<WorkerCredentials>& credentials) {
  using namespace worker_fields;
  std::vector<GridRow> out;
  out.reserve(static_cast<std::size_t>(credentials.size()));
  for (const auto& c : credentials)
    out.push_back(GridRow{{kId, c.id}, {kName, c.name}, {kPassword, c.password}, {kRentedServer, c.rentedServer}});
  return out;
}

}  // namespace worker_columns
