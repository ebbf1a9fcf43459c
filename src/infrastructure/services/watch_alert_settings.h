#pragma once
// Where the watch-list alerts keep their settings: the limits per rig and the minutes between
// the reloads made for the alerts.

#include "domain/rules/watch_alerts.h"

#include <QString>
#include <map>
#include <optional>
#include <qcoro/qcorotask.h>

class PreferencesStore;

namespace watch_alerts {

// The limits, one per rig id, stored as one JSON object text: {"12345": 0.35, …}.
inline const QString kLimitsKey = QStringLiteral("watchlist_alert_below");
// Minutes between reloads of the servers feed made for the alerts; absent or 0: never.
inline const QString kReloadMinutesKey = QStringLiteral("servers_reload_minutes");

// The stored limits; an unreadable text, or a limit that is not a positive finite number, is
// left out.
std::map<QString, double> readLimits(const PreferencesStore& store);
// Sets the rig's limit, or removes it when `limit` is empty; throws PreferencesError when the
// file cannot be written (the stored limits then stay as they were).
QCoro::Task<void> setLimit(PreferencesStore& store, QString rigId, std::optional<double> limit);
// Minutes between automatic reloads; 0 when they are off.
int reloadMinutes(const PreferencesStore& store);

}  // namespace watch_alerts
