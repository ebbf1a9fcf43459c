/*
 * Answers questions about preference keys from fixed lists. mistyped() checks a document's values
 * against a table of keys and type tests, and PreferencesDocument drops the keys it returns from
 * what it loads or writes back. The secret lists and describeSecret() stand apart from that table,
 * so a new secret has to be entered in each.
 */
#include "infrastructure/storage/preference_keys.h"

#include <boost/json/value.hpp>
#include <utility>

namespace preference_keys {

namespace {

bool isText(const boost::json::value& v) { return v.is_string(); }
bool isBool(const boost::json::value& v) { return v.is_bool(); }
// Integers and floating-point values both pass, so 1 and 1.5 are equally accepted.
bool isNumber(const boost::json::value& v) { return v.is_number(); }
bool isList(const boost::json::value& v) { return v.is_array(); }

// The keys the program reads and the type each must have; a value of another type cannot be used.
const std::pair<const char*, bool (*)(const boost::json::value&)> kKnownKeyTypes[] = {
    {"farmId", isText},           {"user_id", isText},          {"window_geometry", isText},
    {"workers_credentials", isText}, {"auth_token", isText},    {"userAuthKey", isText},
    {"hiveKey", isText},          {"isDarkTheme", isBool},      {kKeyringHoldsNothing, isBool},
    {"ordersTableHeightFactor", isNumber}, {"watchlist", isList}, {"blacklist", isList},
    {"templates", isList},        {kRemovalMarkers, isList},    {"watchlist_alert_below", isText},
    {"servers_reload_minutes", isNumber}};

}  // namespace

// Built on the first call and kept until the program ends, so callers may hold the reference.
const QStringList& secretKeys() {
  static const QStringList keys = {QStringLiteral("auth_token"), QStringLiteral("userAuthKey"), QStringLiteral("hiveKey")};
  return keys;
}

const QStringList& secretMapKeys() {
  static const QStringList keys = {QStringLiteral("workers_credentials"), QStringLiteral("templates")};
  return keys;
}

bool isSecret(const QString& key) { return secretKeys().contains(key); }
bool isSecretMap(const QString& key) { return secretMapKeys().contains(key); }

QStringList mistyped(const boost::json::object& values) {
  QStringList out;
  // The table drives the loop: absent keys and keys it does not list are never reported, while a
  // null under a listed key is. {"isDarkTheme": "yes", "other": 1} gives just "isDarkTheme".
  for (const auto& [key, expected] : kKnownKeyTypes) {
    const auto* value = values.if_contains(key);
    if (value && !expected(*value)) out << QString::fromLatin1(key);
  }
  return out;
}

QString describeSecret(const QString& key) {
  if (key == QLatin1String("auth_token")) return QStringLiteral("sign-in token");
  if (key == QLatin1String("userAuthKey")) return QStringLiteral("Ormix API key");
  if (key == QLatin1String("hiveKey")) return QStringLiteral("Hive API token");
  if (key == QLatin1String("workers_credentials")) return QStringLiteral("worker passwords");
  if (key == QLatin1String("templates")) return QStringLiteral("template passwords");
  // A key without a name of its own is shown as it is, so a notice never has a gap.
  return key;
}

}  // namespace preference_keys
