/*
 * Keeps lists of rigs as string lists in the preferences store, decoding them to entries on the
 * way in and encoding them on the way out. add and remove both start from read() and await nothing
 * until setStringList has been called, so no other coroutine on the same thread can change the
 * list between the two steps.
 */
#include "infrastructure/services/rig_lists.h"

#include "foundation/json_text.h"
#include "infrastructure/storage/preferences_store.h"

#include <boost/json.hpp>

namespace rig_lists {

std::vector<GroupListEntry> read(const PreferencesStore& store, const QString& key) {
  return decodeAndMapGroupList(store.getStringList(key).value_or(QStringList()));
}

QCoro::Task<std::optional<std::vector<GroupListEntry>>> add(PreferencesStore& store, QString key, QString rigId,
                                                            QString reason) {
  auto entries = read(store, key);
  if (groupListContains(entries, rigId)) co_return std::nullopt;
  GroupListEntry entry;
  entry.rigId = boost::json::value(json_text::toJsonString(rigId));
  entry.reason = boost::json::value(json_text::toJsonString(reason));
  entries.push_back(std::move(entry));
  auto writing = store.setStringList(key, encodeGroupList(entries));
  co_await std::move(writing);
  co_return entries;
}

QCoro::Task<std::vector<GroupListEntry>> remove(PreferencesStore& store, QString key, QString rigId) {
  auto entries = read(store, key);
  std::vector<GroupListEntry> kept;
  kept.reserve(entries.size());
  // Each entry is tested before it is moved from, and the emptied source list is not used again.
  for (auto& entry : entries)
    if (!entry.hasRigId(rigId)) kept.push_back(std::move(entry));
  auto writing = store.setStringList(key, encodeGroupList(kept));
  co_await std::move(writing);
  co_return kept;
}

}  // namespace rig_lists
