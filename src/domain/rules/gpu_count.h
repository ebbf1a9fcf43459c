#pragma once
// The number of GPUs a server's GPU description names.

#include <QString>

namespace utils {

// The digits before the first "x" that follows one or more digits; 1 when there is none (or the
// digits do not fit a count).
int extractCountX(const QString& description);

// The digits after the first lower-case "x" ("x4 NVIDIA RTX A5000" has 4), as the spot-auction
// rows write the count; 1 when there are none (or they do not fit a count).
int extractCount(const QString& description);

}  // namespace utils
