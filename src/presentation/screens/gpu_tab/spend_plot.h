#pragma once
// The bars of the plots panel: what the renter's orders cost each day of the last 30, in USD;
// hovering a bar tells the day and the amount.

#include "domain/plots/daily_spend.h"

#include <QChartView>

class QBarCategoryAxis;
class QBarSet;
class QValueAxis;

class SpendPlot : public QChartView {
  Q_OBJECT
 public:
  explicit SpendPlot(QWidget* parent = nullptr);

  void showSpend(const daily_spend::Result& spend);
  void applyTheme(bool isDark, const QColor& background);

  QBarSet* bars() const { return bars_; }
  const daily_spend::Result& spend() const { return spend_; }

 private:
  void onHovered(bool state, int index);

  QBarSet* bars_ = nullptr;
  QBarCategoryAxis* dayAxis_ = nullptr;
  QValueAxis* usdAxis_ = nullptr;
  daily_spend::Result spend_;
};
