/*
 * Builds the order field names once and returns that list.
 */
#include "domain/fields/order_fields.h"

namespace order_fields {

const std::vector<QString>& names() {
  static const std::vector<QString> all = field_entry::names(kListing);
  return all;
}

}  // namespace order_fields
