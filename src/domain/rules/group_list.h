#pragma once
// The watch list and the black list as stored: one JSON object text per entry,
// {"rigId": "<rig id>", "reason": "<reason>"}, in the order the rigs were added.

#include <QString>
#include <QStringList>
#include <boost/json/value.hpp>
#include <vector>

struct GroupListEntry {
  // Kept as the JSON values that were stored, so an entry written by hand round-trips
  // unchanged; absent keys are null.
  boost::json::value rigId;
  boost::json::value reason;

  // Rig ids match by JSON equality: only a stored text equal to `rigId` matches.
  bool hasRigId(const QString& rigId) const;
  // The texts a page shows; an absent value shows as the empty text.
  QString rigIdText() const;
  QString reasonText() const;
};

// Decodes each stored text as a JSON object and keeps only "rigId" and "reason", in the stored
// order. Throws AppException when a text is not a JSON object.
std::vector<GroupListEntry> decodeAndMapGroupList(const QStringList& texts);

// The stored form: one JSON object text per entry, keys "rigId" then "reason".
QStringList encodeGroupList(const std::vector<GroupListEntry>& entries);

bool groupListContains(const std::vector<GroupListEntry>& entries, const QString& rigId);
