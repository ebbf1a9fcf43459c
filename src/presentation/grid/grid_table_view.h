#pragma once
// One of the (up to three) table views of a DataGrid: the frozen columns at the start, the
// scrolling middle, the frozen columns at the end. Turns clicks and keys into the grid's
// selection gestures instead of Qt's own selection.

#include "presentation/grid/grid_header_view.h"

#include <QTableView>

class GridTableView : public QTableView {
  Q_OBJECT
 public:
  explicit GridTableView(QWidget* parent = nullptr);

  GridHeaderView* gridHeader() const { return header_; }

 Q_SIGNALS:
  // A left click on a row; `onCurrent` when the click hit the cell that was already current.
  void rowClicked(int row, Qt::KeyboardModifiers modifiers, bool onCurrent);
  void rowRightClicked(int row, const QPoint& globalPos);
  // A left click on a link cell that holds an address: the link, not the row, was chosen.
  void linkClicked(const QString& address);
  void enterPressed();
  void escapePressed();
  // Ctrl+C (or the platform's copy key).
  void copyPressed();
  // The menu key (or Shift+F10): the column menu of the current cell's column, for keyboards.
  void columnMenuKeyPressed(int logical);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  GridHeaderView* header_;
};
