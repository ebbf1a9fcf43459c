#include "presentation/grid/saved_views.h"

#include "infrastructure/services/filters.h"
#include "infrastructure/services/json_text.h"
#include "infrastructure/services/preferences_store.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QTimer>
#include <boost/json.hpp>
#include <cmath>

Q_LOGGING_CATEGORY(lcSavedViews, "brimvale.grid.views")

namespace {

std::optional<std::vector<Filter>> readViews(const PreferencesStore& store, const QString& key) {
  const QString text = store.getString(key).value_or(QStringLiteral("[]"));
  try {
    return Filter::listFromText(text);
  } catch (const FilterFormatError& e) {
    qCDebug(lcSavedViews) << "saved views under" << key << "are unreadable:" << e.what();
    return std::nullopt;
  }
}

const Filter* findDefault(const std::vector<Filter>& views) {
  for (const auto& view : views)
    if (view.name == SavedViews::kDefaultName) return &view;
  return nullptr;
}

// The text form of an entry's key; "null" when the entry has no such key.
QString entryText(const boost::json::value& entry, const char* key) {
  const auto* object = entry.if_object();
  const auto* value = object ? object->if_contains(key) : nullptr;
  return value ? json_text::displayText(*value) : QStringLiteral("null");
}

void applySortAfterFrame(const GridStateHandle& grid, const Sort& sort) {
  QTimer::singleShot(0, grid.grid(), [grid, sort] {
    for (const auto& column : grid.visibleColumns()) {
      if (column.field != sort.field) continue;
      if (sort.asc) grid.sortAscending(column.field);
      else grid.sortDescending(column.field);
    }
  });
}

}  // namespace

QCoro::Task<void> SavedViews::saveFiltersAndSort(GridStateHandle grid, PreferencesStore& store, QString key) {
  if (!grid.isValid()) co_return;
  auto views = readViews(store, key);
  if (!views) co_return;

  Filter view;
  view.name = kDefaultName;
  for (const auto& column : grid.visibleColumns()) {
    boost::json::object entry;
    entry["field"] = json_text::toJsonString(column.field);
    entry["width"] = static_cast<double>(column.width);
    view.columns.emplace_back(std::move(entry));
  }
  for (const auto& condition : grid.filters()) {
    boost::json::object entry;
    entry["column"] = json_text::toJsonString(condition.column);
    entry["type"] = json_text::toJsonString(filterTypeToString(condition.type));
    entry["value"] = json_text::toJsonString(condition.value);
    view.filters.emplace_back(std::move(entry));
  }
  if (const auto sort = grid.sortedColumn()) view.sort = Sort{sort->field, sort->ascending};

  bool replaced = false;
  for (auto& existing : *views) {
    if (existing.name == kDefaultName) {
      existing = std::move(view);
      replaced = true;
      break;
    }
  }
  if (!replaced) views->push_back(std::move(view));

  try {
    co_await store.setString(key, Filter::listToText(*views));
  } catch (const std::exception& e) {
    qCWarning(lcSavedViews) << "could not save the view under" << key << ":" << e.what();
  }
}

void SavedViews::loadFiltersAndSort(GridStateHandle grid, const PreferencesStore& store, const QString& key) {
  if (!grid.isValid()) return;
  const auto views = readViews(store, key);
  if (!views) return;
  const Filter* view = findDefault(*views);
  if (!view) return;

  if (!view->filters.empty()) {
    std::vector<GridFilterCondition> conditions;
    for (const auto& entry : view->filters)
      conditions.push_back({entryText(entry, "column"), stringToFilterType(entryText(entry, "type")), entryText(entry, "value")});
    // Typing into the filter row must not race the conditions being set.
    if (auto* focused = QApplication::focusWidget(); focused && grid.grid()->isAncestorOf(focused)) focused->clearFocus();
    QTimer::singleShot(0, grid.grid(), [grid, conditions] { grid.setFilters(conditions); });
  }
  if (view->sort) applySortAfterFrame(grid, *view->sort);

  QStringList kept;
  for (const auto& entry : view->columns) kept << entryText(entry, "field");
  for (const auto& column : grid.visibleColumns())
    if (!kept.contains(column.field)) grid.hideColumn(column.field, true);

  for (std::size_t i = 0; i < view->columns.size(); ++i) {
    const auto& entry = view->columns[i];
    const QString field = entryText(entry, "field");
    const auto visible = grid.visibleColumns();
    const auto found = std::find_if(visible.begin(), visible.end(), [&](const GridColumn& c) { return c.field == field; });
    const auto* object = entry.if_object();
    const auto* width = object ? object->if_contains("width") : nullptr;
    // An entry that names no visible column, or has no numeric width, ends the column step.
    if (found == visible.end() || i >= visible.size() || !width || !width->is_number()) {
      qCDebug(lcSavedViews) << "saved column entry" << i << "under" << key << "not applied; later entries skipped";
      break;
    }
    const double w = width->to_number<double>();
    if (!std::isfinite(w)) break;
    grid.moveColumn(field, visible[i].field);
    grid.setColumnWidth(field, static_cast<int>(std::lround(w)));
  }
}

void SavedViews::loadSort(GridStateHandle grid, const PreferencesStore& store, const QString& key) {
  if (!grid.isValid()) return;
  const auto views = readViews(store, key);
  if (!views) return;
  const Filter* view = findDefault(*views);
  if (!view || !view->sort) return;
  applySortAfterFrame(grid, *view->sort);
}
