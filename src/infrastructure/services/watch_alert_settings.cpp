/*
 * Reads and changes the alert settings; setLimit rewrites the whole map of limits for one rig's
 * change.
 */
#include "infrastructure/services/watch_alert_settings.h"

#include "infrastructure/storage/preferences_store.h"

#include <cmath>

namespace watch_alerts {

std::map<QString, double> readLimits(const PreferencesStore& store) {
  const std::optional<QString> text = store.getString(kLimitsKey);
  return text ? parseLimits(*text) : std::map<QString, double>{};
}

QCoro::Task<void> setLimit(PreferencesStore& store, QString rigId, std::optional<double> limit) {
  std::map<QString, double> limits = readLimits(store);
  // A limit that is not usable removes the rig's entry, just as an empty one does.
  if (limit && usableLimit(*limit)) limits[rigId] = *limit;
  else limits.erase(rigId);
  co_await store.setString(kLimitsKey, limitsText(limits));
}

int reloadMinutes(const PreferencesStore& store) {
  const std::optional<double> minutes = store.getDouble(kReloadMinutesKey);
  // NaN would pass the comparison with 1, so it is ruled out first.
  if (!minutes || !std::isfinite(*minutes) || *minutes < 1) return 0;
  // Capped at one day and cut to whole minutes: 2.9 gives 2, 5000 gives 1440.
  return static_cast<int>(std::min(*minutes, 24.0 * 60));
}

}  // namespace watch_alerts
