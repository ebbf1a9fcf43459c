#pragma once
// A list's secrets as their one keyring item holds them: a JSON object from entry identity to
// secret.

#include <QString>
#include <map>

namespace secret_map_text {

// The secrets the item under `key` holds; an unreadable item holds none (and is logged, without
// its text).
std::map<QString, QString> read(const QString& key, const QString& text);
QString write(const std::map<QString, QString>& secrets);

}  // namespace secret_map_text
