#pragma once
// The one place that turns numbers, durations and instants into the program's text forms.

#include <QString>
#include <cstdint>
#include <string>

namespace text_forms {

// Shortest text that reads back as the same double: "200.0", "0.5", "1.2e-7", "1e+21",
// "NaN", "Infinity". Whole numbers keep ".0"; exponent form outside [1e-6, 1e21).
std::string doubleToText(double value);
QString doubleToQString(double value);

// "HH:MM:SS" for a number of seconds; hours grow past 99 when needed, negatives clamp to 0.
QString durationHms(std::int64_t seconds);

// Local date-time "yyyy-MM-dd HH:mm:ss.zzz" from milliseconds since the epoch.
QString localDateTime(std::int64_t msSinceEpoch);

}  // namespace text_forms
