/*
 * Draws one bar for each day of a spend result and tells a day's amount in a tooltip. The
 * constructor builds the chart, its series and both axes once; showSpend() then swaps the bar
 * values, the day labels and the scale in place and keeps a copy of the result. The hover handler
 * looks up that copy by bar index, so the bars and the copy have to change together.
 */
#include "presentation/screens/gpu_tab/spend_plot.h"

#include "foundation/number_pattern.h"
#include "presentation/styles/chart_style.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QCursor>
#include <QFont>
#include <QLegend>
#include <QToolTip>
#include <QValueAxis>
#include <algorithm>

namespace {

const QColor kSpendColour(255, 152, 0);  // amber: money going out
const text_forms::NumberPattern kUsd(QStringLiteral("#,###.##"));

QString usd(double value) { return QStringLiteral("$") + kUsd.format(value); }

}  // namespace

SpendPlot::SpendPlot(QWidget* parent) : QChartView(new QChart, parent) {
  setObjectName(QStringLiteral("spendPlot"));
  setAccessibleName(QStringLiteral("Spend per day"));
  setRenderHint(QPainter::Antialiasing);
  setMinimumHeight(160);

  QChart* plot = chart();
  auto* series = new QBarSeries(plot);
  bars_ = new QBarSet(QStringLiteral("Spend, $"), series);
  series->append(bars_);
  series->setBarWidth(0.8);
  plot->addSeries(series);
  dayAxis_ = new QBarCategoryAxis(plot);
  // Thirty dates across a narrow panel: upright, small, and whole rather than cut to dots.
  dayAxis_->setLabelsAngle(-90);
  dayAxis_->setTruncateLabels(false);
  QFont small = dayAxis_->labelsFont();
  small.setPointSizeF(small.pointSizeF() * 0.8);
  dayAxis_->setLabelsFont(small);
  usdAxis_ = new QValueAxis(plot);
  usdAxis_->setLabelFormat(QStringLiteral("%.2f"));
  usdAxis_->setTitleText(QStringLiteral("$"));
  plot->addAxis(dayAxis_, Qt::AlignBottom);
  plot->addAxis(usdAxis_, Qt::AlignLeft);
  series->attachAxis(dayAxis_);
  series->attachAxis(usdAxis_);
  plot->legend()->hide();
  connect(bars_, &QBarSet::hovered, this, &SpendPlot::onHovered);
}

void SpendPlot::showSpend(const daily_spend::Result& spend) {
  spend_ = spend;
  QStringList days;
  QList<qreal> values;
  double total = 0;
  double highest = 0;
  for (const daily_spend::Day& day : spend_.days) {
    days << day.date.toString(QStringLiteral("MM-dd"));
    values << day.usd;
    total += day.usd;
    highest = std::max(highest, day.usd);
  }
  // append() adds at the end, so without emptying the set first the earlier days would stay in
  // front of the new ones.
  bars_->remove(0, bars_->count());
  bars_->append(values);
  dayAxis_->clear();
  dayAxis_->append(days);
  // A highest day of 10 asks for 0 to 11, which leaves room above the bar; with no spend the range
  // is 0 to 1, as an axis of zero height has no scale.
  usdAxis_->setRange(0, highest > 0 ? highest * 1.1 : 1);
  usdAxis_->applyNiceNumbers();
  chart()->setTitle(QStringLiteral("Spend per day, last %1 days: %2").arg(days.size()).arg(usd(total)));
}

void SpendPlot::onHovered(bool state, int index) {
  // Leaving a bar arrives with `state` false. The bounds check keeps an index without a stored day
  // from reading outside the list.
  if (!state || index < 0 || index >= static_cast<int>(spend_.days.size())) {
    QToolTip::hideText();
    return;
  }
  const daily_spend::Day& day = spend_.days[static_cast<std::size_t>(index)];
  QToolTip::showText(QCursor::pos(), day.date.toString(Qt::ISODate) + QStringLiteral(": ") + usd(day.usd), this);
}

void SpendPlot::applyTheme(bool isDark, const QColor& background) {
  chart_style::apply(this, isDark, background);
  // Set after the shared chart style, so that this colour is the one that stays.
  bars_->setColor(kSpendColour);
  bars_->setBorderColor(kSpendColour);
}
