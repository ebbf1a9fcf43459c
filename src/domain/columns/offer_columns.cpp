/*
 * Builds both lending column lists from the field tables.
 */
#include "domain/columns/offer_columns.h"

#include "domain/fields/offer_fields.h"

namespace offer_columns {

std::vector<GridColumn> market() { return field_entry::columns(offer_fields::kMarketListing, offer_fields::kMarketColumns); }

std::vector<GridColumn> userOffers() {
  // Starting from the market's columns keeps their indexes the same in both lists; the user's own
  // follow.
  std::vector<GridColumn> columns = market();
  for (GridColumn& column : field_entry::columns(offer_fields::kUserListing, offer_fields::kUserOnlyColumns))
    columns.push_back(std::move(column));
  return columns;
}

}  // namespace offer_columns
