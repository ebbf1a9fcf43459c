#include "domain/columns/offer_columns.h"

namespace offer_columns {

namespace {
const QString kWhole = QStringLiteral("#,###");
const QString kFine = QStringLiteral("#,###.########");
}  // namespace

std::vector<GridColumn> market() {
  using C = GridColumn;
  // "Rent Time" and "Creation Time" are texts: seconds and milliseconds shown as plain integers
  // here, the duration and date-time texts in the user's grids.
  return {
      C::number("offer_number", "Offer Number", kWhole),
      C::text("id", "ID"),
      C::text("type", "Type"),
      C::number("amount", "Amount", kWhole),
      C::text("status", "Status"),
      C::text("rent_time", "Rent Time"),
      C::number("annual_rate", "Annual Rate", kFine),
      C::number("total_earnings", "Total Earnings", kFine),
      C::text("creation_time", "Creation Time"),
  };
}

std::vector<GridColumn> userOffers() {
  using C = GridColumn;
  std::vector<GridColumn> columns = market();
  for (GridColumn column : {
           C::number("owner_user_id", "Owner User ID", kWhole),
           // A row without renter holds "N/A" here, which a number column shows as 0.
           C::number("rent_user_id", "Rent User ID", kWhole),
           C::number("current_earnings", "Current Earnings", kFine),
           C::text("rent_start_time", "Rent Start Time"),
           C::number("cancellation_fee", "Cancellation Fee", kFine),
           C::text("processed_cancel", "Processed Cancel"),
           C::text("expected_finish_time", "Expected Finish Time"),
           C::text("cancellation_time", "Cancellation time"),
       })
    columns.push_back(std::move(column));
  return columns;
}

}  // namespace offer_columns
