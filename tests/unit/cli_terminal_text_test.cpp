// What the command line makes of a marketplace text before printing it to a terminal.
#include "cli/terminal_text.h"

#include <gtest/gtest.h>

namespace {

struct Case {
  const char* what;
  QString in;
  QString out;
};

TEST(CliTerminalTextTest, ControlsAndReorderingMarksBecomeVisibleEscapes) {
  const std::vector<Case> cases = {
      {"plain text", QStringLiteral("RTX 4090, 24 GB"), QStringLiteral("RTX 4090, 24 GB")},
      {"empty", QString(), QString()},
      {"erase the line, back to its start, fake success", QStringLiteral("\x1b[2K\rordered server 1"),
       QStringLiteral("\\x1B[2K\\x0Dordered server 1")},
      {"tab and line break", QStringLiteral("a\tb\nc"), QStringLiteral("a\\x09b\\x0Ac")},
      {"NUL", QString(QChar(0)) + QStringLiteral("x"), QStringLiteral("\\x00x")},
      {"last C0, then a space", QStringLiteral("\x1f "), QStringLiteral("\\x1F ")},
      {"DEL", QStringLiteral("a\x7f"), QStringLiteral("a\\x7F")},
      {"C1: first, CSI, NEL, last", QStringLiteral("\u0080\u009b2J\u0085\u009f"), QStringLiteral("\\x80\\x9B2J\\x85\\x9F")},
      {"no-break space after C1 stays", QStringLiteral("a\u00a0b"), QStringLiteral("a\u00a0b")},
      {"right-to-left override", QStringLiteral("\u202egpj.exe"), QStringLiteral("\\u202Egpj.exe")},
      {"embeddings and overrides", QStringLiteral("\u202a\u202b\u202c\u202d"), QStringLiteral("\\u202A\\u202B\\u202C\\u202D")},
      {"isolates", QStringLiteral("\u2066x\u2067\u2068\u2069"), QStringLiteral("\\u2066x\\u2067\\u2068\\u2069")},
      {"line and paragraph separators", QStringLiteral("a\u2028b\u2029"), QStringLiteral("a\\u2028b\\u2029")},
      {"neighbours of the ranges stay", QStringLiteral("\u2027\u202f\u2065\u206a"), QStringLiteral("\u2027\u202f\u2065\u206a")},
      {"other letters, symbols and backslashes stay", QStringLiteral("Grüße ✓ 東京 C:\\x1B"),
       QStringLiteral("Grüße ✓ 東京 C:\\x1B")},
  };
  // A mismatch does not stop the loop, so one run reports each case that fails, by its
  // description.
  for (const Case& c : cases) EXPECT_EQ(cli::terminal_text::oneLine(c.in), c.out) << c.what;
}

}  // namespace
