#pragma once
// Texts from the marketplace printed to a terminal. A refusal or a cell holding ESC, CSI or a
// carriage return could erase the line and print something else in its place (a fake success);
// a bidirectional override could reorder what is shown.

#include <QString>

namespace cli::terminal_text {

// The text made safe for one line of a terminal (a message, a table cell): every control
// character (C0 including tab and line breaks, DEL, C1) is shown as a visible escape "\xHH"
// ("\x1B" for ESC, "\x0A" for a line break), the line and paragraph separators and the
// bidirectional embeddings, overrides and isolates (U+202A–U+202E, U+2066–U+2069) as "\uHHHH".
// Everything else, backslashes included, is left as it is: the form is for people to read.
QString oneLine(const QString& text);

}  // namespace cli::terminal_text
