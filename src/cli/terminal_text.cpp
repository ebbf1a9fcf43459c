/*
 * Replaces control and reordering characters with visible escapes, one UTF-16 unit at a time. The
 * units escaped are never halves of a surrogate pair, so characters such as emoji pass through
 * whole.
 */
#include "cli/terminal_text.h"

#include <algorithm>

namespace cli::terminal_text {

namespace {

bool isControl(char16_t u) { return u < 0x20 || (u >= 0x7F && u <= 0x9F); }

bool reordersOrBreaks(char16_t u) {
  return u == 0x2028 || u == 0x2029 || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
}

bool needsEscape(QChar c) { return isControl(c.unicode()) || reordersOrBreaks(c.unicode()); }

// Pads with zeros to a fixed width: 0xA with two digits gives "0A".
QString hex(char16_t u, int digits) { return QString::number(int(u), 16).toUpper().rightJustified(digits, QLatin1Char('0')); }

}  // namespace

QString oneLine(const QString& text) {
  // Nearly every text is clean: it is handed back without a copy.
  if (std::none_of(text.begin(), text.end(), needsEscape)) return text;
  QString out;
  // The extra 8 is only a first guess; the string grows when escapes need more.
  out.reserve(text.size() + 8);
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if (isControl(u))
      out += QStringLiteral("\\x") + hex(u, 2);
    else if (reordersOrBreaks(u))
      out += QStringLiteral("\\u") + hex(u, 4);
    else
      out += c;
  }
  return out;
}

}  // namespace cli::terminal_text
