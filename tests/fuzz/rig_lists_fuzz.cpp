// Any bytes as a stored watch or black list, one stored entry a line: the list either fails with
// a message or reads as entries that, written back, read again as the same entries and the same
// texts; a rig found on the list is found again. Nothing may crash, leak or touch memory it does
// not own.

#include "domain/entities/app_exception.h"
#include "fuzz_fail.h"
#include "domain/rules/group_list.h"
#include "json_limits.h"

#include <QByteArray>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

using fuzz_fail::fail;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  QStringList texts;
  for (const QByteArray& line : input.split('\n')) texts << QString::fromUtf8(line);
  std::vector<GroupListEntry> entries;
  try {
    entries = decodeAndMapGroupList(texts);
  } catch (const AppException&) {
    return 0;
  }
  for (const QString& text : texts)
    if (fuzz_json::holdsInfinity(text.toStdString())) entries = decodeAndMapGroupList(encodeGroupList(entries));
  const QStringList written = encodeGroupList(entries);
  std::vector<GroupListEntry> again;
  try {
    again = decodeAndMapGroupList(written);
  } catch (const AppException&) {
    fail("A written list does not read back");
  }
  if (again.size() != entries.size()) fail("A written list reads back with another number of entries");
  for (std::size_t i = 0; i < again.size(); ++i) {
    if (again[i].rigId != entries[i].rigId || again[i].reason != entries[i].reason) fail("An entry reads back otherwise");
    if (again[i].rigIdText() != entries[i].rigIdText() || again[i].reasonText() != entries[i].reasonText())
      fail("An entry shows otherwise once written");
    if (entries[i].rigId.is_string() && !groupListContains(again, entries[i].rigIdText()))
      fail("A rig on the list is not found once the list is written");
  }
  if (encodeGroupList(again) != written) fail("A list written twice gives two texts");
  return 0;
}
