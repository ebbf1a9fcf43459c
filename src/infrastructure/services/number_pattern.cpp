/*
 * Formats doubles by a pattern that sets just two things: whether thousands are grouped and how
 * many decimals are kept at most. roundedDigits() does the rounding on decimal text and the other
 * methods build on it: format() adds the grouping, plainText() leaves it out, and normalise()
 * reads the plain text back into a double.
 */
#include "infrastructure/services/number_pattern.h"

#include <charconv>
#include <cmath>
#include <string>

namespace text_forms {

NumberPattern::NumberPattern(const QString& pattern) : text_(pattern) {
  const qsizetype point = pattern.indexOf(QLatin1Char('.'));
  const QString whole = point < 0 ? pattern : pattern.left(point);
  // Only a comma before the point turns grouping on; its position does not matter, as groups are
  // always of three.
  grouping_ = whole.contains(QLatin1Char(','));
  decimals_ = 0;
  if (point >= 0) {
    // '#' and '0' count alike, so "#,##0.00##" keeps up to four decimals and "0.00" shows 1.5 as
    // "1.5".
    for (qsizetype i = point + 1; i < pattern.size(); ++i)
      if (pattern[i] == QLatin1Char('#') || pattern[i] == QLatin1Char('0')) ++decimals_;
  }
}

void NumberPattern::roundedDigits(double value, QString& whole, QString& fraction, bool& negative) const {
  whole.clear();
  fraction.clear();
  negative = false;
  // NaN and the infinities come out as "0", as does negative zero.
  if (!std::isfinite(value) || value == 0.0) {
    whole = QStringLiteral("0");
    return;
  }
  negative = value < 0;
  // Shortest fixed form that reads back as the same double; doubles reach ~1e308 digits.
  char buffer[400];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::fixed);
  std::string digits(buffer, result.ptr);
  std::string intPart = digits;
  std::string fracPart;
  if (const auto dot = digits.find('.'); dot != std::string::npos) {
    intPart = digits.substr(0, dot);
    fracPart = digits.substr(dot + 1);
  }
  if (static_cast<int>(fracPart.size()) > decimals_) {
    // Only the first dropped digit decides, and halves go away from zero. Working on the shortest
    // text makes 1.005 round to 1.01 at two decimals, although the double lies slightly below
    // 1.005.
    const bool up = fracPart[static_cast<std::size_t>(decimals_)] >= '5';
    fracPart.resize(static_cast<std::size_t>(decimals_));
    if (up) {
      // Add one unit in the last kept place, carrying into the whole part when needed.
      std::string all = intPart + fracPart;
      int i = static_cast<int>(all.size()) - 1;
      for (; i >= 0; --i) {
        if (all[static_cast<std::size_t>(i)] == '9') {
          all[static_cast<std::size_t>(i)] = '0';
        } else {
          ++all[static_cast<std::size_t>(i)];
          break;
        }
      }
      if (i < 0) all.insert(all.begin(), '1');
      // The split counts from the right because a carry can lengthen the whole part: 9.996 at two
      // decimals goes from "999" to "1000" and splits into "10" and "00".
      intPart = all.substr(0, all.size() - fracPart.size());
      fracPart = all.substr(all.size() - fracPart.size());
    }
  }
  while (!fracPart.empty() && fracPart.back() == '0') fracPart.pop_back();
  const auto firstNonZero = intPart.find_first_not_of('0');
  intPart = firstNonZero == std::string::npos ? "0" : intPart.substr(firstNonZero);
  if (intPart == "0" && fracPart.empty()) negative = false;  // rounds to zero: no "-0"
  whole = QString::fromLatin1(intPart.data(), static_cast<qsizetype>(intPart.size()));
  fraction = QString::fromLatin1(fracPart.data(), static_cast<qsizetype>(fracPart.size()));
}

QString NumberPattern::format(double value) const {
  QString whole, fraction;
  bool negative = false;
  roundedDigits(value, whole, fraction, negative);
  QString out;
  out.reserve(whole.size() + whole.size() / 3 + fraction.size() + 2);
  if (negative) out += QLatin1Char('-');
  if (grouping_ && whole.size() > 3) {
    // The first group takes the digits left over from threes: "1234567" has a lead of 1 and
    // becomes "1,234,567".
    const qsizetype lead = whole.size() % 3;
    for (qsizetype i = 0; i < whole.size(); ++i) {
      if (i > 0 && (i - lead) % 3 == 0) out += QLatin1Char(',');
      out += whole[i];
    }
  } else {
    out += whole;
  }
  if (!fraction.isEmpty()) {
    out += QLatin1Char('.');
    out += fraction;
  }
  return out;
}

QString NumberPattern::plainText(double value) const {
  QString whole, fraction;
  bool negative = false;
  roundedDigits(value, whole, fraction, negative);
  QString out = negative ? QStringLiteral("-") + whole : whole;
  if (!fraction.isEmpty()) out += QLatin1Char('.') + fraction;
  return out;
}

double NumberPattern::normalise(double value) const {
  const QString plain = plainText(value);
  bool ok = false;
  const double parsed = plain.toDouble(&ok);
  return ok && std::isfinite(parsed) ? parsed : 0.0;
}

}  // namespace text_forms
