#pragma once
// The "Settings" tab: marketplace API key, HiveOS token and farm id, how often the servers are
// reloaded for the watch-list alerts, sign-out, reset, the version and the light/dark switch. The fields start from the stored values each time.

#include <QWidget>

class QLabel;
class QLineEdit;
class TokenField;
class QPushButton;
class QSpinBox;
class QToolButton;
class SettingsService;
class WorkersRepository;

class SettingsPage : public QWidget {
  Q_OBJECT
 public:
  explicit SettingsPage(QWidget* parent = nullptr);

  QLineEdit* ormixField() const { return ormix_; }
  TokenField* hiveField() const { return hive_; }
  QLineEdit* farmField() const { return farm_; }
  // Minutes between automatic reloads of the servers feed for the watch-list alerts; 0 is off.
  QSpinBox* reloadField() const { return reload_; }
  QPushButton* saveButton() const { return save_; }
  QPushButton* logoutButton() const { return logout_; }
  QPushButton* resetButton() const { return reset_; }
  QToolButton* themeButton() const { return theme_; }
  QLabel* versionLabel() const { return version_; }

 private:
  void load();
  void saveSettings();
  void logout();
  void resetAll();
  void followTheme();
  void setSaving(bool saving);

  SettingsService& settings_;
  WorkersRepository& workers_;
  QLineEdit* ormix_ = nullptr;
  TokenField* hive_ = nullptr;
  QLineEdit* farm_ = nullptr;
  QSpinBox* reload_ = nullptr;
  QPushButton* save_ = nullptr;
  QPushButton* logout_ = nullptr;
  QPushButton* reset_ = nullptr;
  QToolButton* theme_ = nullptr;
  QLabel* version_ = nullptr;
  QLabel* title_ = nullptr;
};
