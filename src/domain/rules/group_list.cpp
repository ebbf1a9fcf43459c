/*
 * Converts the stored list texts to entries and back, and looks a rig id up in a list. Decoding is
 * all or nothing: the first text that is not a JSON object throws, so the caller gets no partial
 * list. Values stay JSON inside an entry and become text only for display.
 */
#include "domain/rules/group_list.h"

#include "domain/entities/app_exception.h"
#include "foundation/json_text.h"

#include <boost/json.hpp>

namespace {

QString textOf(const boost::json::value& value) {
  return value.is_null() ? QString() : json_text::displayText(value);
}

}  // namespace

bool GroupListEntry::hasRigId(const QString& id) const {
  // A stored number does not match, even with the same digits: 12345 is not the id "12345".
  return rigId.is_string() && json_text::toQString(rigId.get_string()) == id;
}

QString GroupListEntry::rigIdText() const { return textOf(rigId); }
QString GroupListEntry::reasonText() const { return textOf(reason); }

std::vector<GroupListEntry> decodeAndMapGroupList(const QStringList& texts) {
  std::vector<GroupListEntry> entries;
  entries.reserve(static_cast<std::size_t>(texts.size()));
  for (const QString& text : texts) {
    boost::json::value decoded;
    try {
      const QByteArray utf8 = text.toUtf8();
      decoded = json_text::parse(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    } catch (const std::exception& e) {
      // Parser errors are rethrown as the type used for a non-object below, so callers have one
      // exception to catch.
      throw AppException(QStringLiteral("List entry is not JSON: ") + QString::fromUtf8(e.what()));
    }
    const auto* object = decoded.if_object();
    if (!object) throw AppException(QStringLiteral("List entry is not a JSON object"));
    GroupListEntry entry;
    // Copied, because `decoded` ends with this pass of the loop.
    if (const auto* id = object->if_contains("rigId")) entry.rigId = *id;
    if (const auto* reason = object->if_contains("reason")) entry.reason = *reason;
    entries.push_back(std::move(entry));
  }
  return entries;
}

QStringList encodeGroupList(const std::vector<GroupListEntry>& entries) {
  QStringList texts;
  texts.reserve(static_cast<qsizetype>(entries.size()));
  for (const auto& entry : entries) {
    boost::json::object object;
    // A key that was absent when read is written out as null: {} comes back as
    // {"rigId":null,"reason":null}.
    object["rigId"] = entry.rigId;
    object["reason"] = entry.reason;
    texts << json_text::writeQ(object);
  }
  return texts;
}

bool groupListContains(const std::vector<GroupListEntry>& entries, const QString& rigId) {
  for (const auto& entry : entries)
    if (entry.hasRigId(rigId)) return true;
  return false;
}
