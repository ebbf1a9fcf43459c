#pragma once
// The one place that turns numbers, durations and instants into the program's text forms.

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

class QDateTime;
class QTimeZone;

namespace text_forms {

// The longest text writeDouble writes: 17 digits, a sign, a point and an exponent, or a whole
// number below 1e21 with its ".0", or "0." and five zeros before 17 digits.
inline constexpr std::size_t kDoubleTextMax = 32;
// Shortest text that reads back as the same double: "200.0", "0.5", "1.2e-7", "1e+21",
// "NaN", "Infinity". Whole numbers keep ".0"; exponent form outside [1e-6, 1e21).
// writeDouble writes it into `out` (room for kDoubleTextMax) and returns its length.
std::size_t writeDouble(double value, char* out);
std::string doubleToText(double value);
QString doubleToQString(double value);

// "HH:MM:SS" for a number of seconds; hours grow past 99 when needed, negatives clamp to 0.
QString durationHms(std::int64_t seconds);

// Local date-time "yyyy-MM-dd HH:mm:ss.zzz" from milliseconds since the epoch.
QString localDateTime(std::int64_t msSinceEpoch);

// The same texts for many instants, as a feed of thousands of rows needs them: the zone's
// offset is looked up once per day whose two ends share it, and the text put together
// directly. Any other instant takes the slow path. `zone` is for tests; by default local time.
class LocalDateTimes {
 public:
  LocalDateTimes();
  explicit LocalDateTimes(const QTimeZone& zone);
  ~LocalDateTimes();
  QString text(std::int64_t msSinceEpoch);

 private:
  QDateTime at(std::int64_t msSinceEpoch) const;
  std::optional<int> offsetOfDay(std::int64_t day);  // seconds; none when it changes that day
  std::unique_ptr<QTimeZone> zone_;
  std::unordered_map<std::int64_t, std::optional<int>> offsets_;
};

}  // namespace text_forms
