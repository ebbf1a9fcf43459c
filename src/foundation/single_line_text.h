#pragma once
// Keys and tokens are single-line texts: they travel in HTTP headers, where a line break ends
// the header and starts another. Control characters (C0, DEL, C1) and the Unicode line and
// paragraph separators never belong in them.

#include <QString>

namespace single_line_text {

bool isSingleLine(const QString& text);
// The text without those characters (what a paste keeps).
QString cleaned(const QString& text);

}  // namespace single_line_text
