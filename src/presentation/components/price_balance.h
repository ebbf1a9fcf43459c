#pragma once
// The header's wallet balances and coin prices: two lines each, fetched once when created.
// A failed fetch keeps the "?" texts and shows nothing.

#include <QWidget>

class QLabel;

class BalanceText : public QWidget {
  Q_OBJECT
 public:
  explicit BalanceText(QWidget* parent = nullptr);
  QString btcText() const;
  QString ormixText() const;

 private:
  QLabel* btc_;
  QLabel* ormix_;
};

class PriceText : public QWidget {
  Q_OBJECT
 public:
  explicit PriceText(QWidget* parent = nullptr);
  QString btcText() const;
  QString ormixText() const;

 private:
  QLabel* btc_;
  QLabel* ormix_;
};
