/*
 * Builds the complete grid look for one theme as a plain value, with no shared state. Colours are
 * picked by branch, while sizes, behaviour flags and texts keep the defaults of GridConfig.
 */
#include "presentation/styles/grid_style.h"

namespace {

// Takes alpha first, whereas QColor takes it last: argb(97, 255, 255, 255) is white at 97/255,
// about 38 % opaque.
QColor argb(int a, int r, int g, int b) { return QColor(r, g, b, a); }

}  // namespace

// A colour added to GridConfig has to be set in both branches; otherwise it stays an invalid
// QColor in one theme.
GridConfig getGridConfig(bool isDarkTheme) {
  GridConfig c;
  c.isDarkTheme = isDarkTheme;
  const QColor white = argb(255, 255, 255, 255);
  const QColor black = argb(255, 0, 0, 0);
  if (isDarkTheme) {
    c.gridBackground = argb(255, 17, 17, 17);
    c.rowColor = argb(255, 17, 17, 17);
    c.activatedColor = argb(255, 49, 49, 49);
    // Alpha 17 of 255 is about 7 %, so this tints what lies beneath instead of covering it.
    c.checkedColor = argb(17, 32, 32, 32);
    c.cellColorInEditState = argb(255, 102, 102, 102);
    c.cellColorInReadOnlyState = argb(255, 34, 34, 34);
    c.dragTargetColumnColor = argb(255, 49, 49, 49);
    c.iconColor = argb(97, 255, 255, 255);
    c.disabledIconColor = argb(31, 255, 255, 255);
    c.menuBackground = argb(255, 65, 65, 65);
    c.gridBorderColor = argb(255, 102, 102, 102);
    c.borderColor = argb(255, 34, 34, 34);
    c.activatedBorderColor = white;
    c.inactivatedBorderColor = argb(255, 102, 102, 102);
  } else {
    c.gridBackground = white;
    c.rowColor = white;
    c.activatedColor = argb(255, 220, 245, 255);
    c.checkedColor = argb(17, 117, 117, 117);
    c.cellColorInEditState = white;
    c.cellColorInReadOnlyState = argb(255, 219, 219, 220);
    c.dragTargetColumnColor = argb(255, 220, 245, 255);
    c.iconColor = argb(66, 0, 0, 0);
    c.disabledIconColor = argb(31, 0, 0, 0);
    c.menuBackground = white;
    c.gridBorderColor = argb(255, 161, 165, 174);
    c.borderColor = argb(255, 221, 226, 235);
    c.activatedBorderColor = argb(255, 3, 169, 244);
    c.inactivatedBorderColor = argb(255, 196, 199, 204);
  }
  c.columnTextStyle = GridTextStyle{14, 600, isDarkTheme ? white : black};
  c.cellTextStyle = GridTextStyle{14, 400, isDarkTheme ? white : black};
  return c;
}
