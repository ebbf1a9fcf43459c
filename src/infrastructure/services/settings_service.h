#pragma once
// The user's API credentials for the marketplace and HiveOS, and the orders pane height.
// Fields are read directly by other parts; they change only through load and save.

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

class PreferencesStore;

// An error with a message; its text form is "Exception: " followed by the message.
class AppException : public std::runtime_error {
 public:
  explicit AppException(const QString& message) : std::runtime_error(message.toStdString()), message_(message) {}
  const QString& message() const { return message_; }
  QString toString() const { return QStringLiteral("Exception: ") + message_; }

 private:
  QString message_;
};

class SettingsService {
 public:
  explicit SettingsService(PreferencesStore& store) : store_(store) {}

  std::optional<QString> userAuthKey;
  std::optional<QString> hiveKey;
  std::optional<QString> farmId;
  std::optional<double> ordersTableHeightFactor;

  QCoro::Task<void> init();
  QCoro::Task<void> loadSettings();
  // Throws AppException("Error saving settings: " + cause).
  QCoro::Task<void> saveSettings(QString userAuthKey, QString hiveKey, QString farmId);
  QCoro::Task<void> clearSavedSettings();
  QCoro::Task<void> saveOrdersTableHeightFactor(double factor);

  PreferencesStore& store() { return store_; }

 private:
  PreferencesStore& store_;
};
