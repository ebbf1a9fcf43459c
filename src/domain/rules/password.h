#pragma once
// Passwords and tokens that the renter's containers are started with.

#include <QString>

namespace utils {

// 18 characters drawn uniformly from A–Z, a–z and 0–9 by the system's secure random generator.
QString generatePassword();

}  // namespace utils
