#include "foundation/text_forms.h"

#include <QDateTime>
#include <charconv>
#include <cmath>

namespace text_forms {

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
  return QDateTime::fromMSecsSinceEpoch(msSinceEpoch).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

}  // namespace text_forms
