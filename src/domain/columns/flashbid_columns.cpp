/*
 * Builds the auction's column list from the field tables, anew on each call.
 */
#include "domain/columns/flashbid_columns.h"

#include "domain/fields/flashbid_fields.h"

namespace flashbid_columns {

std::vector<GridColumn> all() { return field_entry::columns(flashbid_fields::kListing, flashbid_fields::kColumns); }

}  // namespace flashbid_columns
