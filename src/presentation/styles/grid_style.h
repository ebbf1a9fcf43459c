#pragma once
// The look and the texts every grid of the program shares, for the dark and the light theme.
// Plain values only: the grid widget applies them.

#include <QColor>
#include <QString>
#include <QStringList>

struct GridTexts {
  QString unfreeze = QStringLiteral("Unfreeze");
  QString freezeToStart = QStringLiteral("Freeze to start");
  QString freezeToEnd = QStringLiteral("Freeze to end");
  QString autoFit = QStringLiteral("Auto fit");
  QString hideColumn = QStringLiteral("Hide column");
  QString setColumns = QStringLiteral("Set columns");
  QString setFilter = QStringLiteral("Set filter");
  QString resetFilter = QStringLiteral("Reset filter");
  QString copy = QStringLiteral("Copy");
  QString exportCsv = QStringLiteral("Export CSV\u2026");
  QString setColumnsTitle = QStringLiteral("Column title");
  QString filterColumn = QStringLiteral("Column");
  QString filterType = QStringLiteral("Type");
  QString filterValue = QStringLiteral("Value");
  QString filterAllColumns = QStringLiteral("All columns");
  QString filterContains = QStringLiteral("Contains");
  QString filterEquals = QStringLiteral("Equals");
  QString filterStartsWith = QStringLiteral("Starts with");
  QString filterEndsWith = QStringLiteral("Ends with");
  QString filterGreaterThan = QStringLiteral("Greater than");
  QString filterGreaterThanOrEqualTo = QStringLiteral("Greater than or equal to");
  QString filterLessThan = QStringLiteral("Less than");
  QString filterLessThanOrEqualTo = QStringLiteral("Less than or equal to");
  QStringList weekdays = {QStringLiteral("Su"), QStringLiteral("Mo"), QStringLiteral("Tu"), QStringLiteral("We"),
                          QStringLiteral("Th"), QStringLiteral("Fr"), QStringLiteral("Sa")};
  QString hour = QStringLiteral("Hour");
  QString minute = QStringLiteral("Minute");
  QString loading = QStringLiteral("Loading");
};

struct GridTextStyle {
  int pointSize = 14;
  int weight = 400;  // CSS-like: 400 normal, 600 semi-bold
  QColor color;
};

struct GridScrollbarStyle {
  double thickness = 3;
  double thicknessWhileDragging = 8;
  double hoverWidth = 16;
  double radius = 1.5;
  double radiusWhileDragging = 4;
};

struct GridConfig {
  bool isDarkTheme = false;

  // Sizes
  int rowHeight = 25;
  int columnTitleHeight = 25;
  int columnFilterHeight = 30;
  int iconSize = 18;
  double gridBorderRadius = 0;
  double popupBorderRadius = 0;
  int filterDebounceMs = 300;
  GridScrollbarStyle scrollbar;

  // Behaviour
  bool enterSelectsRow = true;    // in the select modes Enter selects the current row
  // No automatic sizing: an edge drag resizes that column alone. Pages that want their columns
  // to share the grid's width set this.
  bool autoSizeColumns = false;
  bool showAllBorders = true;
  bool shadow = false;
  bool animateRowColours = false;

  // Colours
  QColor gridBackground;
  QColor rowColor;
  QColor activatedColor;        // current row and current cell
  QColor checkedColor;
  QColor cellColorInEditState;
  QColor cellColorInReadOnlyState;
  QColor dragTargetColumnColor;
  QColor iconColor;
  QColor disabledIconColor;
  QColor menuBackground;
  QColor gridBorderColor;
  QColor borderColor;           // cell borders
  QColor activatedBorderColor;  // border of the focused grid
  QColor inactivatedBorderColor;

  GridTextStyle columnTextStyle;
  GridTextStyle cellTextStyle;

  GridTexts texts;
};

GridConfig getGridConfig(bool isDarkTheme);
