#include "foundation/text_forms.h"

#include <QDateTime>
#include <QTimeZone>
#include <charconv>
#include <cstring>
#include <cmath>

namespace text_forms {

namespace {

const QString kDateTimeForm = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");
constexpr std::int64_t kMsPerDay = 86'400'000;

std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

namespace {

constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};

// Most numbers a marketplace sends have a few decimals (12.34, 0.125): such a value is an integer
// n divided by 10^k for a small k, and "n with k decimals" is then its shortest text. n / 10^k,
// both exact, is correctly rounded, so the comparison proves the text reads back as `value`; with
// at most 15 significant digits no other text of as few digits does. 0 when the value is not of
// that kind (the general path then writes it).
//
// One test at the most decimals that keep n below 10^15 decides for every smaller k at once: the
// scaled value is off by less than 0.2 from n · 10^(9-k), so it rounds to exactly that, and the
// trailing zeros then give k back. A value with long decimals (most prices and revenues) costs
// one multiplication and one division before the general path, not ten of each.
std::size_t writeShortDecimal(double value, char* out) {
  const double magnitude = std::fabs(value);
  if (!(magnitude >= 1e-6 && magnitude < 1e15)) return 0;
  int k = 9;
  while (k > 0 && magnitude * kPowersOfTen[k] >= 1e15) --k;
  const double whole = std::nearbyint(magnitude * kPowersOfTen[k]);
  if (whole / kPowersOfTen[k] != magnitude) return 0;
  auto n = static_cast<std::uint64_t>(whole);
  while (k > 0 && n % 10 == 0) {
    n /= 10;
    --k;
  }
  char digits[24];
  const int count = static_cast<int>(std::to_chars(digits, digits + sizeof digits, n).ptr - digits);
  char* o = out;
  if (value < 0) *o++ = '-';
  if (k == 0) {
    std::memcpy(o, digits, static_cast<std::size_t>(count));
    o += count;
    *o++ = '.';
    *o++ = '0';
  } else if (count > k) {
    std::memcpy(o, digits, static_cast<std::size_t>(count - k));
    o += count - k;
    *o++ = '.';
    std::memcpy(o, digits + count - k, static_cast<std::size_t>(k));
    o += k;
  } else {
    *o++ = '0';
    *o++ = '.';
    for (int z = 0; z < k - count; ++z) *o++ = '0';
    std::memcpy(o, digits, static_cast<std::size_t>(count));
    o += count;
  }
  return static_cast<std::size_t>(o - out);
}

}  // namespace

std::size_t writeDouble(double value, char* out) {
  auto put = [out](const char* text) {
    const std::size_t n = std::strlen(text);
    std::memcpy(out, text, n);
    return n;
  };
  if (std::isnan(value)) return put("NaN");
  if (std::isinf(value)) return put(value > 0 ? "Infinity" : "-Infinity");
  if (const std::size_t n = writeShortDecimal(value, out)) return n;
  // The shortest digits that read back as the same double, with their decimal exponent:
  // "-1.2345e-07". Written into a buffer and rearranged there: this runs for every number a
  // grid shows or exports.
  char scientific[40];
  const char* end = std::to_chars(scientific, scientific + sizeof scientific, value, std::chars_format::scientific).ptr;
  const char* e = static_cast<const char*>(std::memchr(scientific, 'e', static_cast<std::size_t>(end - scientific)));
  const bool negative = scientific[0] == '-';
  char digits[24];
  int count = 0;
  for (const char* p = scientific + (negative ? 1 : 0); p < e; ++p)
    if (*p != '.') digits[count++] = *p;
  int exponent = 0;
  std::from_chars(e[1] == '+' ? e + 2 : e + 1, end, exponent);

  char* o = out;
  const double magnitude = std::fabs(value);
  if (magnitude != 0.0 && (magnitude < 1e-6 || magnitude >= 1e21)) {
    // The program's exponent form: "1.2e-7", "1e+21" (to_chars pads the exponent to two digits).
    const std::size_t mantissa = static_cast<std::size_t>(e - scientific);
    std::memcpy(o, scientific, mantissa);
    o += mantissa;
    *o++ = 'e';
    *o++ = exponent < 0 ? '-' : '+';
    o = std::to_chars(o, o + 8, exponent < 0 ? -exponent : exponent).ptr;
    return static_cast<std::size_t>(o - out);
  }
  if (negative) *o++ = '-';
  if (exponent >= count - 1) {
    // Whole: every digit, the zeros up to the point, then ".0".
    std::memcpy(o, digits, static_cast<std::size_t>(count));
    o += count;
    for (int z = 0; z < exponent - (count - 1); ++z) *o++ = '0';
    *o++ = '.';
    *o++ = '0';
  } else if (exponent >= 0) {
    std::memcpy(o, digits, static_cast<std::size_t>(exponent + 1));
    o += exponent + 1;
    *o++ = '.';
    std::memcpy(o, digits + exponent + 1, static_cast<std::size_t>(count - exponent - 1));
    o += count - exponent - 1;
  } else {
    *o++ = '0';
    *o++ = '.';
    for (int z = 0; z < -exponent - 1; ++z) *o++ = '0';
    std::memcpy(o, digits, static_cast<std::size_t>(count));
    o += count;
  }
  return static_cast<std::size_t>(o - out);
}

std::string doubleToText(double value) {
  char buffer[kDoubleTextMax];
  return std::string(buffer, writeDouble(value, buffer));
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
