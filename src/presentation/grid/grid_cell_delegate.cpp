#include "presentation/grid/grid_cell_delegate.h"

#include "presentation/grid/grid_table_model.h"

#include <QAbstractItemView>
#include <QPainter>

void GridCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  painter->save();
  const QRect rect = option.rect;
  painter->fillRect(rect, config_.rowColor);
  const QVariant colour = index.data(GridTableModel::RowColourRole);
  if (colour.isValid()) painter->fillRect(rect, colour.value<QColor>());
  const bool current = index.data(GridTableModel::IsCurrentRowRole).toBool();
  const bool selected = index.data(GridTableModel::IsSelectedRole).toBool();
  if ((!multi_ && current) || (multi_ && selected)) painter->fillRect(rect, config_.activatedColor);

  // Every cell border is drawn: the right and bottom edge of each cell.
  painter->setPen(config_.borderColor);
  painter->drawLine(rect.topRight(), rect.bottomRight());
  painter->drawLine(rect.bottomLeft(), rect.bottomRight());

  const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
  if (view && view->currentIndex() == index) {
    painter->setPen(view->hasFocus() ? config_.activatedBorderColor : config_.inactivatedBorderColor);
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(rect.adjusted(0, 0, -1, -1));
  }

  QFont font = option.font;
  font.setPixelSize(config_.cellTextStyle.pointSize);
  font.setWeight(static_cast<QFont::Weight>(config_.cellTextStyle.weight));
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
  const int width = QFontMetrics(font).horizontalAdvance(index.data(Qt::DisplayRole).toString()) + 2 * kPadding + 1;
  return {width, config_.rowHeight};
}
