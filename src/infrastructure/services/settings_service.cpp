/*
 * Holds the settings in memory as plain fields and keeps them in step with the preferences store.
 * The two keys pass through credential_origins, while the farm ID and the height factor go
 * straight to the store. Saving writes to the store first and updates the fields afterwards, so a
 * failed save leaves the fields with their former values.
 */
#include "infrastructure/services/settings_service.h"

#include "infrastructure/storage/credential_origins.h"
#include "infrastructure/storage/preferences_store.h"
#include "foundation/single_line_text.h"

namespace {
const QString kUserAuthKey = QStringLiteral("userAuthKey");
const QString kHiveKey = QStringLiteral("hiveKey");
const QString kFarmId = QStringLiteral("farmId");
const QString kHeightFactor = QStringLiteral("ordersTableHeightFactor");

AppException savingError(const std::exception& cause) {
  return AppException(QStringLiteral("Error saving settings: ") + QString::fromUtf8(cause.what()));
}
}  // namespace

QCoro::Task<void> SettingsService::init() { co_await loadSettings(); }

QCoro::Task<void> SettingsService::loadSettings() {
  // Keys entered for another address of the marketplace or of HiveOS are not this run's.
  userAuthKey = credential_origins::read(store_, kUserAuthKey);
  hiveKey = credential_origins::read(store_, kHiveKey);
  farmId = store_.getString(kFarmId);
  ordersTableHeightFactor = store_.getDouble(kHeightFactor);
  // Nothing here is awaited, so this statement is what makes the function a coroutine; without it
  // there would be no task to return.
  co_return;
}

QCoro::Task<void> SettingsService::saveSettings(QString newUserAuthKey, QString newHiveKey, QString newFarmId) {
  // Keys go into HTTP headers: a line break there would end the header and start another.
  for (const auto& [text, name] : {std::pair{&newUserAuthKey, "Ormix API key"}, std::pair{&newHiveKey, "Hive API token"},
                                   std::pair{&newFarmId, "Farm ID"}}) {
    // The three texts are checked before the first write, so a refused one leaves both the store
    // and the fields untouched.
    if (!single_line_text::isSingleLine(*text))
      throw AppException(QStringLiteral("Error saving settings: the %1 holds a line break or another control "
                                        "character; remove it and save again")
                             .arg(QLatin1String(name)));
  }
  try {
    co_await credential_origins::write(store_, kUserAuthKey, newUserAuthKey);
    co_await credential_origins::write(store_, kHiveKey, newHiveKey);
    co_await store_.setString(kFarmId, newFarmId);
  } catch (const std::exception& e) {
    throw savingError(e);
  }
  // Reached only when the three writes have succeeded.
  userAuthKey = newUserAuthKey;
  hiveKey = newHiveKey;
  farmId = newFarmId;
}

// Clears the store only: the fields keep their values until the next loadSettings, and the stored
// height factor stays. Errors pass through without the wording that saving adds.
QCoro::Task<void> SettingsService::clearSavedSettings() {
  co_await credential_origins::remove(store_, kUserAuthKey);
  co_await credential_origins::remove(store_, kHiveKey);
  co_await store_.remove(kFarmId);
}

QCoro::Task<void> SettingsService::saveOrdersTableHeightFactor(double factor) {
  try {
    co_await store_.setDouble(kHeightFactor, factor);
  } catch (const std::exception& e) {
    throw savingError(e);
  }
  ordersTableHeightFactor = factor;
}
