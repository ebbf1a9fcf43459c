/*
 * Turns mouse and key events into signals for the grid and keeps Qt's own selection switched off.
 * A left press is tried as a link first and as a row click second; the current cell moves in both
 * cases, except on Shift+click. Keys with a meaning for the grid are consumed here, and the others
 * go on to QTableView.
 */
#include "presentation/grid/grid_table_view.h"

#include "presentation/grid/grid_table_model.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>

GridTableView::GridTableView(QWidget* parent) : QTableView(parent), header_(new GridHeaderView(this)) {
  setHorizontalHeader(header_);
  verticalHeader()->hide();
  setShowGrid(false);
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setWordWrap(false);
  setFrameShape(QFrame::NoFrame);
  setTabKeyNavigation(true);
}

void GridTableView::mousePressEvent(QMouseEvent* event) {
  const QModelIndex index = indexAt(event->position().toPoint());
  if (event->button() == Qt::RightButton) {
    // A right click reports the row but moves neither focus nor the current cell, and the base
    // class never sees it.
    if (index.isValid()) Q_EMIT rowRightClicked(index.row(), event->globalPosition().toPoint());
    return;
  }
  if (event->button() != Qt::LeftButton || !index.isValid()) {
    QTableView::mousePressEvent(event);
    return;
  }
  // Cells outside link columns give an invalid value, which converts to an empty string, so one
  // check covers both them and links without an address.
  const QString link = index.data(GridTableModel::LinkRole).toString();
  if (!link.isEmpty()) {
    setFocus(Qt::MouseFocusReason);
    setCurrentIndex(index);
    Q_EMIT linkClicked(link);
    return;
  }
  // Compared before the signal and before setCurrentIndex(), since either could make the clicked
  // cell the current one.
  const bool onCurrent = index == currentIndex();
  // Shift+click needs the current row from before the click, so the grid moves the cursor.
  // A screen may open a modal dialog from the click and rebuild its page meanwhile.
  const QPointer<GridTableView> self(this);
  Q_EMIT rowClicked(index.row(), event->modifiers(), onCurrent);
  if (!self) return;
  setFocus(Qt::MouseFocusReason);
  if (!(event->modifiers() & Qt::ShiftModifier)) setCurrentIndex(index);
}

void GridTableView::mouseDoubleClickEvent(QMouseEvent* event) {
  // A double click is two clicks; the second one lands on the current cell.
  mousePressEvent(event);
}

void GridTableView::keyPressEvent(QKeyEvent* event) {
  // Tested ahead of the switch because copy is a key combination set by the platform, not a single
  // key code.
  if (event->matches(QKeySequence::Copy)) {
    Q_EMIT copyPressed();
    return;
  }
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      Q_EMIT enterPressed();
      return;
    case Qt::Key_Escape:
      Q_EMIT escapePressed();
      return;
    case Qt::Key_Menu:
      if (currentIndex().isValid()) Q_EMIT columnMenuKeyPressed(currentIndex().column());
      return;
    case Qt::Key_F10:
      // Plain F10, or Shift+F10 with no current cell, falls through to the base class.
      if ((event->modifiers() & Qt::ShiftModifier) && currentIndex().isValid()) {
        Q_EMIT columnMenuKeyPressed(currentIndex().column());
        return;
      }
      QTableView::keyPressEvent(event);
      return;
    default:
      QTableView::keyPressEvent(event);
  }
}

void GridTableView::focusInEvent(QFocusEvent* event) {
  QTableView::focusInEvent(event);
  // Schedules the whole viewport for repainting, not just the current cell.
  viewport()->update();
}

void GridTableView::focusOutEvent(QFocusEvent* event) {
  QTableView::focusOutEvent(event);
  viewport()->update();
}
