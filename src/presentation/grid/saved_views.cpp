#include "presentation/grid/saved_views.h"

#include "infrastructure/services/saved_view_store.h"
#include "presentation/grid/data_grid.h"
#include "infrastructure/storage/preferences_store.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cmath>

Q_LOGGING_CATEGORY(lcGridViews, "brimvale.grid.views")

namespace {

void applySortAfterFrame(DataGrid* grid, const Sort& sort) {
  // Bound to the grid: nothing runs once it is gone.
  QTimer::singleShot(0, grid, [grid, sort] {
    for (const auto& column : grid->visibleColumns()) {
      if (column.field != sort.field) continue;
      if (sort.asc) grid->sortAscending(column.field);
      else grid->sortDescending(column.field);
    }
  });
}

// Hides the columns the view leaves out, then puts the listed ones in its order and widths.
void applyColumns(DataGrid* grid, const std::vector<SavedColumn>& saved, const QString& key) {
  QStringList kept;
  for (const auto& column : saved) kept << column.field;
  const auto visible = grid->visibleColumns();
  // A view that would leave no column on screen (an empty list, or only names the grid does not
  // have) would lock the grid with no title to reach its menu: such a view keeps the defaults.
  if (std::none_of(visible.begin(), visible.end(), [&](const GridColumn& c) { return kept.contains(c.field); })) {
    qCDebug(lcGridViews) << "saved view under" << key << "shows no column; the columns stay as they are";
    return;
  }
  for (const auto& column : visible)
    if (!kept.contains(column.field)) grid->hideColumn(column.field, true);

  for (std::size_t i = 0; i < saved.size(); ++i) {
    const auto& entry = saved[i];
    const auto shown = grid->visibleColumns();
    const auto found = std::find_if(shown.begin(), shown.end(), [&](const GridColumn& c) { return c.field == entry.field; });
    // An entry that names no visible column, or has no numeric width, ends the column step.
    if (found == shown.end() || i >= shown.size() || !entry.width || !std::isfinite(*entry.width)) {
      qCDebug(lcGridViews) << "saved column entry" << i << "under" << key << "not applied; later entries skipped";
      break;
    }
    grid->moveColumn(entry.field, shown[i].field);
    grid->setColumnWidth(entry.field, static_cast<int>(std::lround(*entry.width)));
  }
}

}  // namespace

QCoro::Task<void> SavedViews::saveFiltersAndSort(DataGrid* grid, PreferencesStore& store, QString key) {
  if (!grid) co_return;
  std::vector<SavedColumn> columns;
  for (const auto& column : grid->visibleColumns()) columns.push_back({column.field, static_cast<double>(column.width)});
  std::vector<SavedCondition> conditions;
  for (const auto& condition : grid->filters()) conditions.push_back({condition.column, condition.type, condition.value});
  std::optional<Sort> sort;
  if (const auto sorted = grid->sortedColumn()) sort = Sort{sorted->field, sorted->ascending};
  Filter view(saved_view_store::kDefaultName, columns, conditions, std::move(sort));
  try {
    co_await saved_view_store::writeDefault(store, key, std::move(view));
  } catch (const std::exception& e) {
    qCWarning(lcGridViews) << "could not save the view under" << key << ":" << e.what();
  }
}

void SavedViews::loadFiltersAndSort(DataGrid* grid, const PreferencesStore& store, const QString& key) {
  if (!grid) return;
  const auto view = saved_view_store::readDefault(store, key);
  if (!view) return;

  const auto saved = view->conditions();
  if (!saved.empty()) {
    std::vector<GridFilterCondition> conditions;
    for (const auto& c : saved) conditions.push_back({c.column, c.type, c.value});
    // Typing into the filter row must not race the conditions being set.
    if (auto* focused = QApplication::focusWidget(); focused && grid->isAncestorOf(focused)) focused->clearFocus();
    QTimer::singleShot(0, grid, [grid, conditions] { grid->setFilters(conditions); });
  }
  if (view->sort) applySortAfterFrame(grid, *view->sort);
  applyColumns(grid, view->columns(), key);
}

void SavedViews::loadSort(DataGrid* grid, const PreferencesStore& store, const QString& key) {
  if (!grid) return;
  const auto view = saved_view_store::readDefault(store, key);
  if (!view || !view->sort) return;
  applySortAfterFrame(grid, *view->sort);
}
