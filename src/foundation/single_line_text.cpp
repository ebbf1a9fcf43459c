/*
 * Checks each UTF-16 unit against one shared rule, so whatever cleaned returns passes
 * isSingleLine.
 */
#include "foundation/single_line_text.h"

#include <algorithm>

namespace single_line_text {

namespace {

bool breaksTheLine(QChar c) {
  const char16_t u = c.unicode();
  return u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029;
}

}  // namespace

bool isSingleLine(const QString& text) { return std::none_of(text.begin(), text.end(), breaksTheLine); }

// Nothing replaces a dropped character: "a", tab, "b" becomes "ab".
QString cleaned(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (QChar c : text)
    if (!breaksTheLine(c)) out += c;
  return out;
}

}  // namespace single_line_text
