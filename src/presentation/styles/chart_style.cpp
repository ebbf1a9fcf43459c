/*
 * Lays the program's foreground, divider and given background colours over one of Qt's built-in
 * chart themes.
 */
#include "presentation/styles/chart_style.h"

#include "presentation/styles/app_theme.h"

#include <QAbstractAxis>
#include <QChart>
#include <QChartView>
#include <QLegend>

namespace chart_style {

void apply(QChartView* view, bool isDark, const QColor& background) {
  QChart* chart = view->chart();
  const QColor foreground = app_theme::foreground(isDark);
  const QColor lines = app_theme::divider(isDark);
  // The theme comes first because it restyles background, title, legend and axes, and would
  // overwrite the colours set below.
  chart->setTheme(isDark ? QChart::ChartThemeDark : QChart::ChartThemeLight);
  chart->setBackgroundBrush(background);
  chart->setBackgroundRoundness(0);
  chart->setTitleBrush(foreground);
  chart->legend()->setLabelColor(foreground);
  // Covers just the axes attached now.
  for (QAbstractAxis* axis : chart->axes()) {
    axis->setLabelsColor(foreground);
    axis->setTitleBrush(foreground);
    axis->setGridLineColor(lines);
    axis->setLinePenColor(lines);
  }
  view->setBackgroundBrush(background);
}

}  // namespace chart_style
