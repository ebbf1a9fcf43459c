/*
 * Converts a list's secrets to the single JSON object text stored in the keyring, and back.
 */
#include "infrastructure/storage/secret_map_text.h"

#include "foundation/json_text.h"
#include "infrastructure/storage/preferences_log.h"

#include <boost/json.hpp>

namespace secret_map_text {

std::map<QString, QString> read(const QString& key, const QString& text) {
  std::map<QString, QString> entries;
  try {
    const auto parsed = json_text::parse(text.toStdString());
    // Text that parses to something other than an object gives an empty map with no log line, and
    // members that are not strings are dropped silently; only an exception reaches the warning
    // below.
    if (parsed.is_object()) {
      for (const auto& entry : parsed.get_object())
        if (entry.value().is_string())
          entries[json_text::toQString(entry.key())] = json_text::toQString(entry.value().get_string());
    }
  } catch (const std::exception&) {
    qCWarning(lcPrefs) << "secret item" << key << "is not readable; ignoring it";
  }
  return entries;
}

QString write(const std::map<QString, QString>& secrets) {
  boost::json::object object;
  for (const auto& [identity, secret] : secrets) object[identity.toStdString()] = json_text::toJsonString(secret);
  return json_text::writeQ(object);
}

}  // namespace secret_map_text
