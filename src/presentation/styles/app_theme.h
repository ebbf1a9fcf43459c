#pragma once
// The program's light and dark looks on the Fusion style, so every platform draws the same.

#include <QColor>
#include <QPalette>

namespace app_theme {

void registerBundledFonts();
QPalette lightPalette();
QPalette darkPalette();
// Applies the look to the whole application.
void apply(bool isDark);

// Colours for views that pick their own: white text on dark, black text on light.
inline QColor foreground(bool isDark) { return isDark ? QColor(Qt::white) : QColor(Qt::black); }

}  // namespace app_theme
