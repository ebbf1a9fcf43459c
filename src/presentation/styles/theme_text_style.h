#pragma once
// The six fixed text styles of the sign-in screens, in the brand font family.

#include <QColor>
#include <QFont>

struct TextStyle {
  QFont font;
  QColor color;
  double lineHeight;  // times the size
  // "font: ...; color: ..." for style sheets.
  QString css() const;
};

class ThemeTextStyle {
 public:
  static const TextStyle& textH3();
  static const TextStyle& textH4();
  static const TextStyle& textH5();
  static const TextStyle& textB2();
  static const TextStyle& textB3();
  static const TextStyle& textB4();
};
