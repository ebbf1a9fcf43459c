#pragma once
// The user's API credentials for the marketplace and HiveOS, and the orders pane height.
// Fields are read directly by other parts; they change only through load and save.

#include "domain/entities/app_exception.h"

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class PreferencesStore;

class SettingsService {
 public:
  explicit SettingsService(PreferencesStore& store) : store_(store) {}

  std::optional<QString> userAuthKey;
  std::optional<QString> hiveKey;
  std::optional<QString> farmId;
  std::optional<double> ordersTableHeightFactor;

  QCoro::Task<void> init();
  QCoro::Task<void> loadSettings();
  // Throws AppException("Error saving settings: " + cause); refuses texts that are not single-line.
  QCoro::Task<void> saveSettings(QString userAuthKey, QString hiveKey, QString farmId);
  QCoro::Task<void> clearSavedSettings();
  QCoro::Task<void> saveOrdersTableHeightFactor(double factor);

  PreferencesStore& store() { return store_; }

 private:
  PreferencesStore& store_;
};
