#pragma once
// The line under a grid while its rows are filtered: how many rows pass ("12 of 20,000 rows"),
// the conditions the filter row above cannot show (those on every column or on hidden
// columns), and the ways to change or drop them.

#include "presentation/styles/grid_style.h"

#include <QWidget>

class QLabel;
class QToolButton;

class GridFilterBar : public QWidget {
  Q_OBJECT
 public:
  explicit GridFilterBar(QWidget* parent = nullptr);

  void setConfig(const GridConfig& config);
  // `unseen`: one text per condition that the filter row does not show.
  void setState(std::size_t shown, std::size_t total, const QStringList& unseen);

  QString countText() const;
  QString unseenText() const;

  static constexpr int kHeight = 24;

 Q_SIGNALS:
  void editRequested();
  void resetRequested();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void elide();

  GridConfig config_;
  QLabel* count_;
  QLabel* unseen_;
  QString unseenFull_;
  QToolButton* edit_;
  QToolButton* reset_;
};
