#pragma once
// The program's light and dark looks on the Fusion style, so every platform draws the same;
// text fields keep a visible outline in both.

#include <QColor>
#include <QPalette>

namespace app_theme {

void registerBundledFonts();
QPalette lightPalette();
QPalette darkPalette();
// Applies the look (and the program's style, once) to the whole application.
void apply(bool isDark);

// Colours for views that pick their own: white text on dark, black text on light.
inline QColor foreground(bool isDark) { return isDark ? QColor(Qt::white) : QColor(Qt::black); }
// Lines that divide cells and sections: the foreground at 12 %.
inline QColor divider(bool isDark) { return isDark ? QColor(255, 255, 255, 31) : QColor(0, 0, 0, 31); }
// The outline of an idle text field.
QColor fieldOutline(bool isDark);

}  // namespace app_theme
