#pragma once
// The number of GPUs a server's GPU description names ("4x GeForce RTX 3090" has 4).

#include <QString>

namespace utils {

// The digits before the first "x" that follows one or more digits; 1 when there is none (or the
// digits do not fit a count).
int extractCountX(const QString& description);

}  // namespace utils
