#pragma once
// The fields of a worker list row (one per kept HiveOS worker), in row and column order.

#include "domain/fields/field_entry.h"

#include <QString>

namespace worker_fields {

inline const QString kId = QStringLiteral("id");
inline const QString kName = QStringLiteral("name");
inline const QString kPassword = QStringLiteral("password");
inline const QString kRentedServer = QStringLiteral("rentedServer");  // "" when free

// The key of a worker's id in a binding of a worker to a server (its server under kRentedServer).
inline const QString kBoundRigId = QStringLiteral("rigId");

enum Field : std::size_t { Id, Name, Password, RentedServer, kFieldCount };

namespace detail {
using K = FieldEntry::Kind;
using namespace field_entry;
inline constexpr FieldEntry kListing[kFieldCount] = {
    [] {
      FieldEntry id = text(Id, kId, K::Text, "ID");
      id.width = 120;
      return id;
    }(),
    text(Name, kName, K::Text, "Name"),
    text(Password, kPassword, K::Text, "Password"),
    text(RentedServer, kRentedServer, K::Text, "Rented Server"),
};
}  // namespace detail
using detail::kListing;
static_assert(field_entry::inPlace(kListing));

}  // namespace worker_fields
