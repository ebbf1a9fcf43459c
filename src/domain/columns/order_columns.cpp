/*
 * Builds the orders' column list from the field tables on each call.
 */
#include "domain/columns/order_columns.h"

#include "domain/fields/order_fields.h"

namespace order_columns {

std::vector<GridColumn> all() { return field_entry::columns(order_fields::kListing, order_fields::kColumns); }

}  // namespace order_columns
