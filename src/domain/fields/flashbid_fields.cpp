/*
 * Copies the listing's field names once, on the first call.
 */
#include "domain/fields/flashbid_fields.h"

namespace flashbid_fields {

const std::vector<QString>& names() {
  static const std::vector<QString> all = field_entry::names(kListing);
  return all;
}

}  // namespace flashbid_fields
