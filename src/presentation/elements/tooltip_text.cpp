#include "presentation/elements/tooltip_text.h"

#include <QTextDocument>

namespace tooltip_text {

QString plain(const QString& text) {
  // Qt's own test for a tooltip, so a text it would take as plain stays exactly as it is.
  if (!Qt::mightBeRichText(text)) return text;
  return QStringLiteral("<p style='white-space:pre-wrap'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

}  // namespace tooltip_text
