/*
 * Rounds a double to a pattern's decimals by working on its decimal digits, not by binary
 * arithmetic. roundedDigits does the rounding for format, plainText and normalise, so the shown
 * text, the plain text and the number read back agree. It leaves whole digits and decimals side by
 * side without a point, and each caller puts the point in.
 */
#include "foundation/number_pattern.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <cmath>
#include <string>

namespace text_forms {

NumberPattern::NumberPattern(const QString& pattern) : text_(pattern) {
  // Only the first point counts, and a comma after it does not turn grouping on.
  const qsizetype point = pattern.indexOf(QLatin1Char('.'));
  const QString whole = point < 0 ? pattern : pattern.left(point);
  grouping_ = whole.contains(QLatin1Char(','));
  decimals_ = 0;
  if (point >= 0) {
    for (qsizetype i = point + 1; i < pattern.size(); ++i)
      if (pattern[i] == QLatin1Char('#') || pattern[i] == QLatin1Char('0')) ++decimals_;
  }
}

// For 1234.565 at two decimals the work text is "0123456"; the dropped 5 rounds it up to
// "0123457", giving wholeStart 1, wholeLength 4 and fractionLength 2.
void NumberPattern::roundedDigits(double value, Digits& d) const {
  d.negative = false;
  d.wholeStart = 0;
  d.fractionLength = 0;
  // Infinities and NaN must leave here, since to_chars would write letters that the code below
  // takes for digits.
  if (!std::isfinite(value) || value == 0.0) {
    d.text[0] = '0';
    d.wholeLength = 1;
    return;
  }
  d.negative = value < 0;
  // Shortest fixed form that reads back as the same double; doubles reach ~1e308 digits.
  char buffer[400];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::fixed);
  const int length = static_cast<int>(result.ptr - buffer);
  int dot = 0;
  while (dot < length && buffer[dot] != '.') ++dot;
  const char* fraction = buffer + dot + 1;
  const int fractionLength = dot < length ? length - dot - 1 : 0;
  // The cap of 64 keeps the result inside Digits::text: a carry digit, up to 309 whole digits and
  // 64 decimals make 374 characters.
  const int keep = std::min(fractionLength, std::min(decimals_, 64));

  // A leading '0' takes a carry out of the whole part: 999.995 becomes 1000.
  char* work = d.text;
  work[0] = '0';
  std::memcpy(work + 1, buffer, static_cast<std::size_t>(dot));
  std::memcpy(work + 1 + dot, fraction, static_cast<std::size_t>(keep));
  const int total = 1 + dot + keep;
  // The first dropped digit decides alone. The sign is kept apart, so a half moves away from zero
  // for negatives too.
  if (fractionLength > keep && fraction[keep] >= '5') {
    for (int i = total - 1; i >= 0; --i) {
      if (work[i] == '9') {
        work[i] = '0';
      } else {
        ++work[i];
        break;
      }
    }
  }
  // Unused leading zeros are skipped, but one whole digit stays: 0.5 is held as "005" and starts
  // at the second zero.
  int wholeStart = 0;
  const int wholeEnd = 1 + dot;
  while (wholeStart < wholeEnd - 1 && work[wholeStart] == '0') ++wholeStart;
  int fractionEnd = total;
  while (fractionEnd > wholeEnd && work[fractionEnd - 1] == '0') --fractionEnd;
  d.wholeStart = wholeStart;
  d.wholeLength = wholeEnd - wholeStart;
  d.fractionLength = fractionEnd - wholeEnd;
  if (d.wholeLength == 1 && work[wholeStart] == '0' && d.fractionLength == 0) d.negative = false;  // no "-0"
}

QString NumberPattern::format(double value) const {
  Digits d;
  roundedDigits(value, d);
  char out[700];
  int n = 0;
  if (d.negative) out[n++] = '-';
  const char* whole = d.text + d.wholeStart;
  // Digits before the first comma, 0 when the length divides by three. 1234567 has lead 1 and gets
  // commas before digits 1 and 4, counted from 0; `i > 0` prevents a comma in front of 123456.
  const int lead = d.wholeLength % 3;
  for (int i = 0; i < d.wholeLength; ++i) {
    if (grouping_ && i > 0 && (i - lead) % 3 == 0) out[n++] = ',';
    out[n++] = whole[i];
  }
  if (d.fractionLength > 0) {
    out[n++] = '.';
    std::memcpy(out + n, whole + d.wholeLength, static_cast<std::size_t>(d.fractionLength));
    n += d.fractionLength;
  }
  return QString::fromLatin1(out, n);
}

QString NumberPattern::plainText(double value) const {
  Digits d;
  roundedDigits(value, d);
  char out[500];
  int n = 0;
  if (d.negative) out[n++] = '-';
  std::memcpy(out + n, d.text + d.wholeStart, static_cast<std::size_t>(d.wholeLength));
  n += d.wholeLength;
  if (d.fractionLength > 0) {
    out[n++] = '.';
    std::memcpy(out + n, d.text + d.wholeStart + d.wholeLength, static_cast<std::size_t>(d.fractionLength));
    n += d.fractionLength;
  }
  return QString::fromLatin1(out, n);
}

double NumberPattern::normalise(double value) const {
  Digits d;
  roundedDigits(value, d);
  char out[500];
  int n = 0;
  if (d.negative) out[n++] = '-';
  // Copies both digit runs at once, then opens a gap for the point: for -12.5, "-125" becomes
  // "-12.5". The shifted ranges can overlap, hence memmove.
  std::memcpy(out + n, d.text + d.wholeStart, static_cast<std::size_t>(d.wholeLength + d.fractionLength));
  if (d.fractionLength > 0) {
    // Re-insert the point between the whole part and the decimals.
    std::memmove(out + n + d.wholeLength + 1, out + n + d.wholeLength, static_cast<std::size_t>(d.fractionLength));
    out[n + d.wholeLength] = '.';
    n += 1;
  }
  n += d.wholeLength + d.fractionLength;
  double parsed = 0;
  const auto result = std::from_chars(out, out + n, parsed);
  // A text that does not read back as a finite number gives 0.
  return result.ec == std::errc() && std::isfinite(parsed) ? parsed : 0.0;
}

}  // namespace text_forms
