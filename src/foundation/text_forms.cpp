#include "foundation/text_forms.h"

#include <QDateTime>
#include <QTimeZone>
#include <charconv>
#include <cmath>

namespace text_forms {

namespace {

const QString kDateTimeForm = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");
constexpr std::int64_t kMsPerDay = 86'400'000;

std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

namespace {

// to_chars writes "1.2e-07"; the program's form is "1.2e-7" and "1e+21".
std::string tidyExponent(std::string text) {
  const auto e = text.find('e');
  if (e == std::string::npos) return text;
  std::string mantissa = text.substr(0, e);
  char sign = text[e + 1];
  std::string digits = text.substr(e + 2);
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
  return mantissa + "e" + (sign == '-' ? "-" : "+") + digits;
}

}  // namespace

std::string doubleToText(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  char buffer[64];
  // The shortest digits that read back as the same double, with their decimal exponent.
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string scientific(buffer, result.ptr);
  const double magnitude = std::fabs(value);
  if (magnitude != 0.0 && (magnitude < 1e-6 || magnitude >= 1e21)) return tidyExponent(scientific);

  const bool negative = scientific[0] == '-';
  const auto e = scientific.find('e');
  std::string digits;
  for (size_t i = negative ? 1 : 0; i < e; ++i)
    if (scientific[i] != '.') digits += scientific[i];
  const int exponent = std::stoi(scientific.substr(e + 1));
  const int count = static_cast<int>(digits.size());

  std::string text = negative ? "-" : "";
  if (exponent >= count - 1) {
    text += digits + std::string(static_cast<size_t>(exponent - (count - 1)), '0') + ".0";
  } else if (exponent >= 0) {
    text += digits.substr(0, static_cast<size_t>(exponent + 1)) + "." + digits.substr(static_cast<size_t>(exponent + 1));
  } else {
    text += "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
  }
  return text;
}

QString doubleToQString(double value) { return QString::fromStdString(doubleToText(value)); }

QString durationHms(std::int64_t seconds) {
  if (seconds < 0) seconds = 0;
  const auto hours = seconds / 3600;
  const auto minutes = (seconds % 3600) / 60;
  const auto secs = seconds % 60;
  return QStringLiteral("%1:%2:%3")
      .arg(hours, 2, 10, QLatin1Char('0'))
      .arg(minutes, 2, 10, QLatin1Char('0'))
      .arg(secs, 2, 10, QLatin1Char('0'));
}

QString localDateTime(std::int64_t msSinceEpoch) {
  return QDateTime::fromMSecsSinceEpoch(msSinceEpoch).toString(kDateTimeForm);
}

LocalDateTimes::LocalDateTimes() = default;
LocalDateTimes::LocalDateTimes(const QTimeZone& zone) : zone_(std::make_unique<QTimeZone>(zone)) {}
LocalDateTimes::~LocalDateTimes() = default;

QDateTime LocalDateTimes::at(std::int64_t msSinceEpoch) const {
  return zone_ ? QDateTime::fromMSecsSinceEpoch(msSinceEpoch, *zone_) : QDateTime::fromMSecsSinceEpoch(msSinceEpoch);
}

std::optional<int> LocalDateTimes::offsetOfDay(std::int64_t day) {
  const auto known = offsets_.find(day);
  if (known != offsets_.end()) return known->second;
  const int first = at(day * kMsPerDay).offsetFromUtc();
  const int last = at(day * kMsPerDay + kMsPerDay - 1).offsetFromUtc();
  std::optional<int> offset;
  if (first == last) offset = first;
  offsets_.emplace(day, offset);
  return offset;
}

QString LocalDateTimes::text(std::int64_t msSinceEpoch) {
  // Years 1000 to 9999 only, well inside what the arithmetic below holds.
  constexpr std::int64_t kFirst = -30'610'224'000'000;  // 1000-01-01, with a day to spare
  constexpr std::int64_t kLast = 253'402'214'400'000;   // 9999-12-31
  if (msSinceEpoch < kFirst || msSinceEpoch > kLast) return at(msSinceEpoch).toString(kDateTimeForm);
  const std::int64_t day = floorDiv(msSinceEpoch, kMsPerDay);
  const std::optional<int> offset = offsetOfDay(day);
  if (!offset) return at(msSinceEpoch).toString(kDateTimeForm);
  const std::int64_t local = msSinceEpoch + std::int64_t(*offset) * 1000;
  const std::int64_t localDay = floorDiv(local, kMsPerDay);
  std::int64_t inDay = local - localDay * kMsPerDay;
  // Days to a civil date (proleptic Gregorian), after H. Hinnant.
  const std::int64_t z = localDay + 719468;
  const std::int64_t era = floorDiv(z, 146097);
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t dayOfMonth = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  if (year < 1000 || year > 9999) return at(msSinceEpoch).toString(kDateTimeForm);
  char out[23];
  auto put = [&out](int at, std::int64_t value, int digits) {
    for (int i = digits - 1; i >= 0; --i, value /= 10) out[at + i] = static_cast<char>('0' + value % 10);
  };
  put(0, year, 4);
  out[4] = '-';
  put(5, month, 2);
  out[7] = '-';
  put(8, dayOfMonth, 2);
  out[10] = ' ';
  put(11, inDay / 3'600'000, 2);
  inDay %= 3'600'000;
  out[13] = ':';
  put(14, inDay / 60'000, 2);
  inDay %= 60'000;
  out[16] = ':';
  put(17, inDay / 1000, 2);
  out[19] = '.';
  put(20, inDay % 1000, 3);
  return QString::fromLatin1(out, 23);
}

}  // namespace text_forms
