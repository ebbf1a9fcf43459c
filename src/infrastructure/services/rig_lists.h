#pragma once
// Adding rigs to and removing them from the watch list and the black list in the preferences
// store. Every operation reads the stored list afresh, changes it and writes it back whole, so
// two screens that change a list one after the other always see each other's result.

#include "domain/rules/group_list.h"

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class PreferencesStore;

namespace rig_lists {

inline const QString kWatchlist = QStringLiteral("watchlist");
inline const QString kBlacklist = QStringLiteral("blacklist");

// The stored list; an absent key is an empty list. Throws AppException for an entry that is not
// a JSON object.
std::vector<GroupListEntry> read(const PreferencesStore& store, const QString& key);

// Appends {rigId, reason} unless the rig is on the list already; then nothing is written and
// nothing is returned. Otherwise returns the new list once it is written. A failed write throws
// (PreferencesError) and leaves the stored list as it was.
QCoro::Task<std::optional<std::vector<GroupListEntry>>> add(PreferencesStore& store, QString key, QString rigId,
                                                            QString reason);

// Removes every entry of the rig and writes the list, even when nothing was removed.
QCoro::Task<std::vector<GroupListEntry>> remove(PreferencesStore& store, QString key, QString rigId);

}  // namespace rig_lists
