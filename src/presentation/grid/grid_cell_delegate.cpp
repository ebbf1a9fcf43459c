/*
 * Draws a cell in layers from back to front, so a later step covers an earlier one: fills,
 * borders, mark, frame, text. The state of the row comes from the model's roles, the colours and
 * font from config_. sizeHint() sets up the same font size, weight and padding as paint(), and the
 * two must stay alike for a column sized by the hint to show its text without an ellipsis.
 */
#include "presentation/grid/grid_cell_delegate.h"

#include "presentation/grid/grid_table_model.h"

#include <QAbstractItemView>
#include <QPainter>

void GridCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  painter->save();
  const QRect rect = option.rect;
  painter->fillRect(rect, config_.rowColor);
  const QVariant colour = index.data(GridTableModel::RowColourRole);
  // A fully transparent colour counts as no tint, so the highlight keeps its full strength.
  const bool tinted = colour.isValid() && colour.value<QColor>().alpha() > 0;
  if (tinted) painter->fillRect(rect, colour.value<QColor>());
  const bool current = index.data(GridTableModel::IsCurrentRowRole).toBool();
  const bool selected = index.data(GridTableModel::IsSelectedRole).toBool();
  if ((!multi_ && current) || (multi_ && selected)) {
    // Over a watch or black-list tint the highlight is blended in, so the tint still shows.
    QColor highlight = config_.activatedColor;
    // A highlight with alpha 0.8 is laid on at 0.4.
    if (tinted) highlight.setAlphaF(highlight.alphaF() * kHighlightOverTint);
    painter->fillRect(rect, highlight);
  }

  // Every cell border is drawn: the right and bottom edge of each cell.
  painter->setPen(config_.borderColor);
  // QRect's right() and bottom() are the last pixels inside the cell, so the lines do not spill
  // into a neighbour.
  painter->drawLine(rect.topRight(), rect.bottomRight());
  painter->drawLine(rect.bottomLeft(), rect.bottomRight());

  // The row a pop-up acts on: a band of the accent colour along its top and bottom edges.
  if (index.data(GridTableModel::IsMarkedRole).toBool()) {
    const int band = 2;
    painter->fillRect(QRect(rect.left(), rect.top(), rect.width(), band), config_.activatedBorderColor);
    // For a cell with top 0 and height 30, bottom() is 29 and the band starts at 28, covering
    // pixel rows 28 and 29.
    painter->fillRect(QRect(rect.left(), rect.bottom() - band + 1, rect.width(), band), config_.activatedBorderColor);
  }

  const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
  if (view && view->currentIndex() == index) {
    painter->setPen(view->hasFocus() ? config_.activatedBorderColor : config_.inactivatedBorderColor);
    painter->setBrush(Qt::NoBrush);
    // drawRect() reaches one pixel beyond the given width and height, hence the smaller rectangle.
    painter->drawRect(rect.adjusted(0, 0, -1, -1));
  }

  QFont font = option.font;
  font.setPixelSize(config_.cellTextStyle.pointSize);
  font.setWeight(static_cast<QFont::Weight>(config_.cellTextStyle.weight));
  font.setUnderline(index.data(GridTableModel::LinkRole).isValid());
  painter->setFont(font);
  painter->setPen(config_.cellTextStyle.color);
  const QRect textRect = rect.adjusted(kPadding, 0, -kPadding, 0);
  const QString text = QFontMetrics(font).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textRect.width());
  painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, text);
  painter->restore();
}

QSize GridCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QFont font = option.font;
  font.setPixelSize(config_.cellTextStyle.pointSize);
  font.setWeight(static_cast<QFont::Weight>(config_.cellTextStyle.weight));
  // A text 50 pixels wide gives 50 + 16 + 1 = 67, which leaves paint() 51 pixels for it.
  const int width = QFontMetrics(font).horizontalAdvance(index.data(Qt::DisplayRole).toString()) + 2 * kPadding + 1;
  return {width, config_.rowHeight};
}
