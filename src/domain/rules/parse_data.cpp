/*
 * Scans a text once, piece by piece, for the owner and the active flag. The pieces are views into
 * the caller's string, and only a key or value holding a bracket is copied. For example "(Owner:
 * bob | Active: TRUE)" gives owner "bob" and active true.
 */
#include "domain/rules/parse_data.h"

#include <QStringView>

namespace utils {

namespace {

bool isBracket(QChar c) { return c == u'(' || c == u')'; }

// The part without its brackets, trimmed. Only parts holding a bracket are copied.
struct Part {
  // Refers either to the scanned text or to `copy`, so neither may change while it is read.
  QStringView view;
  QString copy;
  Part(QStringView part) {
    bool bracket = false;
    for (QChar c : part) bracket = bracket || isBracket(c);
    if (!bracket) {
      view = part.trimmed();
      return;
    }
    copy.reserve(part.size());
    for (QChar c : part)
      if (!isBracket(c)) copy += c;
    copy = copy.trimmed();
    // Set last, since trimming can replace the buffer of `copy`.
    view = copy;
  }
};

}  // namespace

std::optional<ParsedData> parseData(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  const QStringView all(*text);
  ParsedData parsed;
  qsizetype start = 0;
  // The last piece sets `start` to size + 1, which ends the loop; an empty text is scanned as one
  // empty piece.
  while (start <= all.size()) {
    qsizetype end = all.indexOf(u'|', start);
    if (end < 0) end = all.size();
    const QStringView piece = all.sliced(start, end - start);
    start = end + 1;
    const qsizetype colon = piece.indexOf(u':');
    if (colon < 0 || piece.indexOf(u':', colon + 1) >= 0) continue;
    const Part key(piece.first(colon));
    if (key.view == u"Owner") {
      const Part value(piece.sliced(colon + 1));
      parsed.owner = value.view.toString();
    } else if (key.view == u"Active") {
      const Part value(piece.sliced(colon + 1));
      parsed.active = value.view.compare(u"true", Qt::CaseInsensitive) == 0;
    }
  }
  return parsed;
}

}  // namespace utils
