/*
 * Reads and replaces one named view inside a stored list. Both public functions go through
 * readAll, whose empty optional means unreadable text, while an empty list means that nothing is
 * saved yet.
 */
#include "infrastructure/services/saved_view_store.h"
#include "infrastructure/storage/preferences_store.h"

#include <QLoggingCategory>
#include <algorithm>

Q_LOGGING_CATEGORY(lcSavedViews, "brimvale.views")

namespace saved_view_store {

namespace {

std::optional<std::vector<Filter>> readAll(const PreferencesStore& store, const QString& key) {
  // An absent key becomes an empty list, not a failure, so the first writeDefault under a new key
  // stores a list of one view.
  const QString text = store.getString(key).value_or(QStringLiteral("[]"));
  try {
    return Filter::listFromText(text);
  } catch (const FilterFormatError& e) {
    qCDebug(lcSavedViews) << "saved views under" << key << "are unreadable:" << e.what();
    return std::nullopt;
  }
}

}  // namespace

std::optional<Filter> readDefault(const PreferencesStore& store, const QString& key) {
  const auto views = readAll(store, key);
  if (!views) return std::nullopt;
  for (const auto& view : *views)
    if (view.name == kDefaultName) return view;
  return std::nullopt;
}

QCoro::Task<void> writeDefault(PreferencesStore& store, QString key, Filter view) {
  auto views = readAll(store, key);
  if (!views) co_return;
  // The name is set whatever the caller passed, so the next search finds this view again.
  view.name = kDefaultName;
  const auto existing = std::find_if(views->begin(), views->end(), [](const Filter& v) { return v.name == kDefaultName; });
  if (existing != views->end()) *existing = std::move(view);
  else views->push_back(std::move(view));
  co_await store.setString(key, Filter::listToText(*views));
}

}  // namespace saved_view_store
