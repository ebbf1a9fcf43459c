/*
 * Collects the server field names on first use, in table order.
 */
#include "domain/fields/server_fields.h"

namespace server_fields {

const std::vector<QString>& names() {
  static const std::vector<QString> all = field_entry::names(kListing);
  return all;
}

}  // namespace server_fields
