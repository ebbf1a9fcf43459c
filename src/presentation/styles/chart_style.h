#pragma once
// Charts in the program's look: the light or dark chart theme on the window's own background,
// titles, labels and legend in the foreground colour, grid lines as faint as the grids' dividers.

class QChart;
class QChartView;
class QColor;

namespace chart_style {

// Re-applies the look; a chart theme repaints its series, so callers set their series' colours
// after it.
void apply(QChartView* view, bool isDark, const QColor& background);

}  // namespace chart_style
