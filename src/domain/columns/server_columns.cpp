/*
 * Builds the servers' column list, whose order gives parsed conditions their column indexes.
 */
#include "domain/columns/server_columns.h"

#include "domain/fields/server_fields.h"

namespace server_columns {

std::vector<GridColumn> all() { return field_entry::columns(server_fields::kListing, server_fields::kColumns); }

}  // namespace server_columns
