#pragma once
// Tooltips that show outside texts (rig ids, GPU names, server texts, filter values) exactly as
// they are. Qt draws a tooltip as rich text whenever Qt::mightBeRichText() says it may be: a GPU
// name like "<img src=…>" or "&lt;" would be drawn as markup (pictures fetched, links, layout).

#include <QString>

namespace tooltip_text {

// The tooltip to hand to Qt for `text`: the text itself when Qt will show it as plain text,
// else the text escaped inside a paragraph that keeps its line breaks and spaces (and still
// wraps a long line).
QString plain(const QString& text);

}  // namespace tooltip_text
