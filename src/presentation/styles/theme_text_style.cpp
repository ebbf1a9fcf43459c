/*
 * Builds the fixed white text styles through one helper and turns a style into a style sheet
 * fragment. The accessors hand out references to function-local statics, which stay valid until
 * the program's static objects are destroyed.
 */
#include "presentation/styles/theme_text_style.h"

namespace {

TextStyle make(int pixelSize, double lineHeight, double opacity) {
  QFont font(QStringLiteral("TT-Firs-Neue-Regular"));
  font.setPixelSize(pixelSize);
  font.setWeight(QFont::Normal);
  font.setStyle(QFont::StyleNormal);
  QColor color(Qt::white);
  color.setAlphaF(opacity);
  return TextStyle{font, color, lineHeight};
}

}  // namespace

// The line height is left out, so callers that need it must apply lineHeight themselves.
QString TextStyle::css() const {
  return QStringLiteral("font-family: '%1'; font-size: %2px; font-weight: 400; color: rgba(%3, %4, %5, %6);")
      .arg(font.family())
      .arg(font.pixelSize())
      .arg(color.red())
      .arg(color.green())
      .arg(color.blue())
      .arg(color.alphaF());
}

// Each style is built once, at its first use.
const TextStyle& ThemeTextStyle::textH3() { static const TextStyle s = make(30, 1.0, 1.0); return s; }
const TextStyle& ThemeTextStyle::textH4() { static const TextStyle s = make(28, 1.0, 1.0); return s; }
// Line heights are ratios of the pixel size: here 26 * 13/14 is about 24.1 px, and for textB3 18 *
// 23/18 gives 23 px.
const TextStyle& ThemeTextStyle::textH5() { static const TextStyle s = make(26, 13.0 / 14.0, 1.0); return s; }
const TextStyle& ThemeTextStyle::textB2() { static const TextStyle s = make(20, 1.25, 0.6); return s; }
const TextStyle& ThemeTextStyle::textB3() { static const TextStyle s = make(18, 23.0 / 18.0, 0.6); return s; }
const TextStyle& ThemeTextStyle::textB4() { static const TextStyle s = make(16, 1.375, 0.6); return s; }
