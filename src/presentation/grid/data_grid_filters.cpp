// DataGrid's query: the filter conditions, how the filter row and the line under the grid show
// them, and the sort.

#include "presentation/grid/data_grid.h"

#include "presentation/grid/data_grid_parts.h"
#include "presentation/grid/filter_popup.h"
#include "presentation/grid/grid_filter_bar.h"
#include "presentation/grid/grid_header_view.h"
#include "presentation/grid/grid_query.h"
#include "presentation/grid/grid_table_model.h"
#include "presentation/grid/grid_table_view.h"

#include <algorithm>

using data_grid_parts::kMiddle;

namespace {

// Whether a condition can leave a row out: an empty text that a row must contain, start or
// end with lets every row through.
bool narrows(const GridFilterCondition& c) {
  return !c.value.isEmpty() ||
         (c.type != FilterType::Contains && c.type != FilterType::StartsWith && c.type != FilterType::EndsWith);
}

// How the filter row shows a condition: the text alone for "contains", a sign or word before it
// for the other kinds.
QString shortForm(const GridFilterCondition& c) {
  switch (c.type) {
    case FilterType::Contains: return c.value;
    case FilterType::Equals: return QStringLiteral("= ") + c.value;
    case FilterType::StartsWith: return QStringLiteral("starts ") + c.value;
    case FilterType::EndsWith: return QStringLiteral("ends ") + c.value;
    case FilterType::GreaterThan: return QStringLiteral("> ") + c.value;
    case FilterType::GreaterThanOrEqualTo: return QStringLiteral("\u2265 ") + c.value;
    case FilterType::LessThan: return QStringLiteral("< ") + c.value;
    case FilterType::LessThanOrEqualTo: return QStringLiteral("\u2264 ") + c.value;
  }
  return c.value;
}

// "greater than "1.5"": the kind in words and the text as entered.
QString longForm(const GridTexts& texts, const GridFilterCondition& c) {
  return FilterPopup::kindText(texts, c.type).toLower() + QStringLiteral(" \u201C") + c.value + QStringLiteral("\u201D");
}

}  // namespace

void DataGrid::applyQuery() {
  const int current = currentRow();
  const int currentStore = model_->storeRow(current);
  const int currentColumn = views_[kMiddle]->currentIndex().column();
  auto rows = grid_query::filterRows(model_->store(), conditions_, visibleLogical());
  if (sort_) grid_query::sortRows(model_->store(), rows, logicalIndex(sort_->field), sort_->ascending);
  model_->setShownRows(std::move(rows));
  // The current cell follows its row when the row is still shown.
  const int again = model_->shownRow(currentStore);
  if (again >= 0 && currentColumn >= 0) {
    views_[kMiddle]->selectionModel()->setCurrentIndex(model_->index(again, currentColumn), QItemSelectionModel::NoUpdate);
  } else {
    model_->setCurrentShownRow(-1);
  }
  syncFilterEdits();
}

bool DataGrid::isFiltering() const { return std::any_of(conditions_.begin(), conditions_.end(), narrows); }

void DataGrid::syncFilterEdits() {
  // Each column's field shows its conditions: a single "contains" as the text to edit, anything
  // else as a summary that opens the filter pop-up. A filtered column's title is marked.
  for (int c = 0; c < static_cast<int>(columns_.size()); ++c) {
    const QString& field = columns_[static_cast<std::size_t>(c)].field;
    std::vector<const GridFilterCondition*> own;
    for (const auto& condition : conditions_)
      if (condition.column == field) own.push_back(&condition);
    GridHeaderView::FilterCell cell;
    const GridColumn& column = columns_[static_cast<std::size_t>(c)];
    if (column.kind == GridColumn::Kind::Select && column.pickListFilter) {
      // A pick list shows no filter, or the one item the column must equal.
      if (own.empty()) cell.picked = QString();
      else if (own.size() == 1 && own.front()->type == FilterType::Equals && column.items.contains(own.front()->value))
        cell.picked = own.front()->value;
    }
    if (own.size() == 1 && own.front()->type == FilterType::Contains) {
      cell.text = own.front()->value;
    } else if (!own.empty()) {
      QStringList shortForms, longForms;
      for (const auto* condition : own) {
        shortForms << shortForm(*condition);
        longForms << longForm(config_.texts, *condition);
      }
      cell.text = shortForms.join(QStringLiteral(" and "));
      cell.summary = columns_[static_cast<std::size_t>(c)].title + QStringLiteral(": ") + longForms.join(QStringLiteral(" and "));
      cell.editable = false;
    }
    cell.marked = std::any_of(own.begin(), own.end(), [](const auto* k) { return narrows(*k); });
    for (auto* v : views_) v->gridHeader()->setFilterCell(c, cell);
  }
  syncFilterBar();
}

void DataGrid::syncFilterBar() {
  if (!isFiltering()) {
    filterBar_->hide();
    return;
  }
  // The filter row shows conditions on visible columns; the others are named here.
  QStringList unseen;
  for (const auto& condition : conditions_) {
    if (!narrows(condition)) continue;
    if (condition.column == GridFilterCondition::kAllColumns) {
      unseen << config_.texts.filterAllColumns + QLatin1Char(' ') + longForm(config_.texts, condition);
      continue;
    }
    const int c = logicalIndex(condition.column);
    if (c >= 0 && hidden_[static_cast<std::size_t>(c)])
      unseen << columns_[static_cast<std::size_t>(c)].title + QStringLiteral(" (hidden) ") + longForm(config_.texts, condition);
  }
  filterBar_->setState(static_cast<std::size_t>(model_->rowCount()), model_->store().rowCount(), unseen);
  filterBar_->show();
}

// --- Sort

void DataGrid::sortAscending(const QString& field) {
  if (logicalIndex(field) < 0) return;
  sort_ = GridSortState{field, true};
  applyLayout();
  applyQuery();
}

void DataGrid::sortDescending(const QString& field) {
  if (logicalIndex(field) < 0) return;
  sort_ = GridSortState{field, false};
  applyLayout();
  applyQuery();
}

void DataGrid::sortNone() {
  sort_.reset();
  applyLayout();
  applyQuery();
}

void DataGrid::onTitleClicked(int logical) {
  const QString& field = columns_[static_cast<std::size_t>(logical)].field;
  // None, ascending, descending, none again.
  if (!sort_ || sort_->field != field) sortAscending(field);
  else if (sort_->ascending) sortDescending(field);
  else sortNone();
}

// --- Filters

void DataGrid::setFilters(std::vector<GridFilterCondition> conditions) {
  conditions_ = std::move(conditions);
  applyQuery();
}

void DataGrid::setColumnFilterPick(const QString& field, const QString& item) {
  replaceColumnConditions(field, item.isEmpty() ? std::optional<GridFilterCondition>()
                                                : GridFilterCondition{field, FilterType::Equals, item});
}

void DataGrid::setColumnFilterText(const QString& field, const QString& text) {
  replaceColumnConditions(field, text.isEmpty() ? std::optional<GridFilterCondition>()
                                                : GridFilterCondition{field, FilterType::Contains, text});
}

void DataGrid::replaceColumnConditions(const QString& field, std::optional<GridFilterCondition> replacement) {
  std::vector<GridFilterCondition> next;
  bool placed = false;
  for (const auto& condition : conditions_) {
    if (condition.column != field) {
      next.push_back(condition);
    } else if (!placed) {
      // The new condition replaces the column's conditions where the first of them stood.
      if (replacement) next.push_back(*replacement);
      placed = true;
    }
  }
  if (!placed && replacement) next.push_back(*replacement);
  setFilters(std::move(next));
}
