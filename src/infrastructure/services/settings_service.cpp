#include "infrastructure/services/settings_service.h"

#include "infrastructure/services/preferences_store.h"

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
  userAuthKey = store_.getString(kUserAuthKey);
  hiveKey = store_.getString(kHiveKey);
  farmId = store_.getString(kFarmId);
  ordersTableHeightFactor = store_.getDouble(kHeightFactor);
  co_return;
}

QCoro::Task<void> SettingsService::saveSettings(QString newUserAuthKey, QString newHiveKey, QString newFarmId) {
  try {
    co_await store_.setString(kUserAuthKey, newUserAuthKey);
    co_await store_.setString(kHiveKey, newHiveKey);
    co_await store_.setString(kFarmId, newFarmId);
  } catch (const std::exception& e) {
    throw savingError(e);
  }
  userAuthKey = newUserAuthKey;
  hiveKey = newHiveKey;
  farmId = newFarmId;
}

QCoro::Task<void> SettingsService::clearSavedSettings() {
  co_await store_.remove(kUserAuthKey);
  co_await store_.remove(kHiveKey);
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
