#pragma once
// Asks before an offer of the lending market is leased: its coins, rent time and revenue.
// "Decline" (or Escape) closes it; "Proceed" runs `onProceed`, which closes it when done.

#include "domain/entities/grid_value.h"

#include <QDialog>
#include <functional>

class QLabel;
class QPushButton;

class RentCoinsDialog : public QDialog {
  Q_OBJECT
 public:
  // The values as the grid holds them; nothing shows as "null".
  RentCoinsDialog(GridValue amount, GridValue rentTime, GridValue revenue, std::function<void()> onProceed,
                  QWidget* parent);

  QLabel* amountLine() const { return lines_[0]; }
  QLabel* rentTimeLine() const { return lines_[1]; }
  QLabel* revenueLine() const { return lines_[2]; }
  QPushButton* declineButton() const { return decline_; }
  QPushButton* proceedButton() const { return proceed_; }


  // A number as plain text: digits without grouping, decimals only when it has some.
  static QString plainNumber(const GridValue& value);

 private:
  QLabel* lines_[3];
  QPushButton* decline_;
  QPushButton* proceed_;
};
