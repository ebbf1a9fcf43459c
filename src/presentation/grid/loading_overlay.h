#pragma once
// Covers the grid while rows are loading: a veil, a busy bar and the word "Loading".

#include "presentation/styles/grid_style.h"

#include <QWidget>

class QLabel;

class LoadingOverlay : public QWidget {
  Q_OBJECT
 public:
  explicit LoadingOverlay(QWidget* parent);
  void setConfig(const GridConfig& config);
  QString text() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  GridConfig config_;
  QLabel* label_;
};
