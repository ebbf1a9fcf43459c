// DataGrid's pop-ups: the column menu, the filter pop-up and the column chooser.

#include "presentation/grid/data_grid.h"

#include "presentation/grid/filter_popup.h"
#include "presentation/grid/grid_export.h"
#include "presentation/grid/set_columns_popup.h"

#include <QMenu>

// Builds a fresh menu on each call, so its entries match the column's frozen state and the grid's
// selection at that moment. An unknown field gives a null result and leaves a menu that is already
// open alone.
QMenu* DataGrid::openColumnMenu(const QString& field, const QPoint& globalPos) {
  const int c = logicalIndex(field);
  if (c < 0) return nullptr;
  if (columnMenu_) columnMenu_->close();
  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("gridColumnMenu"));
  menu->setAttribute(Qt::WA_DeleteOnClose);
  // The colours are written as #AARRGGBB so that their alpha survives; %3 serves both the border
  // and the separator line.
  menu->setStyleSheet(QStringLiteral("QMenu { background: %1; color: %2; border: 1px solid %3; border-radius: 0; }"
                                     "QMenu::item { padding: 6px 24px 6px 16px; }"
                                     "QMenu::item:selected { background: %4; }"
                                     "QMenu::separator { height: 1px; background: %3; margin: 4px 0; }")
                          .arg(config_.menuBackground.name(QColor::HexArgb), config_.cellTextStyle.color.name(QColor::HexArgb),
                               config_.gridBorderColor.name(QColor::HexArgb), config_.activatedColor.name(QColor::HexArgb)));
  const auto& t = config_.texts;
  if (frozen_[static_cast<std::size_t>(c)] != GridFrozen::None) {
    // The actions run after this function has returned, so each lambda holds its own copy of the
    // field, not the caller's reference.
    menu->addAction(t.unfreeze, this, [this, field] { freezeColumn(field, GridFrozen::None); });
  } else {
    menu->addAction(t.freezeToStart, this, [this, field] { freezeColumn(field, GridFrozen::Start); });
    menu->addAction(t.freezeToEnd, this, [this, field] { freezeColumn(field, GridFrozen::End); });
  }
  menu->addSeparator();
  menu->addAction(t.autoFit, this, [this, field] { autoFitColumn(field); });
  auto* hide = menu->addAction(t.hideColumn, this, [this, field] { hideColumn(field, true); });
  hide->setEnabled(!isLastVisibleColumn(field));
  menu->addAction(t.setColumns, this, [this] { openSetColumnsPopup(); });
  menu->addSeparator();
  menu->addAction(t.setFilter, this, [this, field] { openFilterPopup(field); });
  // Clears the conditions of every column, not just those of the column whose menu this is.
  menu->addAction(t.resetFilter, this, [this] { setFilters({}); });
  menu->addSeparator();
  auto* copy = menu->addAction(t.copy, this, &DataGrid::copyToClipboard);
  copy->setShortcut(QKeySequence::Copy);
  copy->setEnabled(canCopy());
  menu->addAction(t.exportCsv, this, [this] { grid_export::askAndExport(this); });
  columnMenu_ = menu;
  // popup() returns at once, without waiting for a choice, so the caller gets a menu that is still
  // open.
  menu->popup(globalPos);
  return menu;
}

FilterPopup* DataGrid::openFilterPopup(const QString& field) {
  if (filterPopup_) filterPopup_->close();
  std::vector<std::pair<QString, QString>> columns;
  for (const int c : order_) columns.emplace_back(columns_[static_cast<std::size_t>(c)].field, columns_[static_cast<std::size_t>(c)].title);
  // Works on a copy. The field matters only when there are no conditions: with one already on
  // column A, opening from column B still lists just the one on A.
  auto conditions = conditions_;
  // Opened from a column with no conditions yet: start with one on that column.
  if (conditions.empty()) conditions.push_back({field.isEmpty() ? GridFilterCondition::kAllColumns : field, FilterType::Contains, {}});
  auto* popup = new FilterPopup(config_, std::move(columns), conditions, this);
  popup->setAttribute(Qt::WA_DeleteOnClose);
  connect(popup, &FilterPopup::conditionsChanged, this, [this](const std::vector<GridFilterCondition>& next) { setFilters(next); });
  filterPopup_ = popup;
  // Gives the grid the same list the pop-up starts from. A newly added "contains" with empty text
  // lets every row through, so the shown rows stay the same until something is entered.
  setFilters(conditions);
  popup->open();
  return popup;
}

SetColumnsPopup* DataGrid::openSetColumnsPopup() {
  if (setColumnsPopup_) setColumnsPopup_->close();
  std::vector<SetColumnsPopup::Entry> entries;
  // Hidden columns are listed too, with their flag off, so that they can be brought back from
  // here.
  for (const int c : order_)
    entries.push_back({columns_[static_cast<std::size_t>(c)].field, columns_[static_cast<std::size_t>(c)].title, !hidden_[static_cast<std::size_t>(c)]});
  auto* popup = new SetColumnsPopup(config_, std::move(entries), this);
  popup->setAttribute(Qt::WA_DeleteOnClose);
  connect(popup, &SetColumnsPopup::visibilityChanged, this, [this](const QString& field, bool visible) { hideColumn(field, !visible); });
  setColumnsPopup_ = popup;
  popup->open();
  return popup;
}

// These three return null before the first opening and again once the closed pop-up has been
// destroyed, because a QPointer clears itself.
QMenu* DataGrid::columnMenu() const { return columnMenu_.data(); }
FilterPopup* DataGrid::filterPopup() const { return filterPopup_.data(); }
SetColumnsPopup* DataGrid::setColumnsPopup() const { return setColumnsPopup_.data(); }
