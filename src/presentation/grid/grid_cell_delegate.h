#pragma once
// Paints one grid cell: row colour, current or selected row, cell borders, the current cell's
// frame and the text, all from the grid configuration.

#include "presentation/styles/grid_style.h"

#include <QStyledItemDelegate>

class GridCellDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  explicit GridCellDelegate(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}

  void setConfig(const GridConfig& config) { config_ = config; }
  // In multi-select mode the selected rows are highlighted; otherwise the current row is.
  void setMultiSelect(bool multi) { multi_ = multi; }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  static constexpr int kPadding = 8;
  // The share of the current-row colour laid over a row's own tint.
  static constexpr double kHighlightOverTint = 0.5;

 private:
  GridConfig config_;
  bool multi_ = false;
};
