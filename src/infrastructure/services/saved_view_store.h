#pragma once
// Where saved grid views are kept: a list of views as JSON text under each grid's key in the
// preferences store.

#include "domain/saved_views/filters.h"

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class PreferencesStore;

// The views of one grid under its preference key. The program reads and writes only the view
// named "Default"; the others are kept as they are. A stored text that is not a list of
// well-formed views is never overwritten.
namespace saved_view_store {

inline const QString kDefaultName = QStringLiteral("Default");

// The first "Default" view; nothing when there is none or the stored text is unreadable.
std::optional<Filter> readDefault(const PreferencesStore& store, const QString& key);

// Puts `view`, named "Default", in place of the first "Default" view, or after the others when
// there is none, and writes the list. Writes nothing when the stored text is unreadable; a
// failed write throws PreferencesError.
QCoro::Task<void> writeDefault(PreferencesStore& store, QString key, Filter view);

}  // namespace saved_view_store
