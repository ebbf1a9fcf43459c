#pragma once
// Starts the whole program (the real start-up sequence) over a throw-away configuration.

#include "shell/startup.h"
#include "support/temp_config.h"

#include <QString>
#include <memory>

class QWidget;

class AppHarness {
 public:
  explicit AppHarness(const QString& marketUrl = QStringLiteral("http://127.0.0.1:9"));
  ~AppHarness();

  enum class Placement { Fixed, AsTheProgram };
  // Runs start-up and shows the window (at 1280x800, or placed as the program places it);
  // waits until the first sign-in state is out.
  void start(Placement placement = Placement::Fixed);
  void stop();

  TempConfig& config() { return config_; }
  QString marketUrl() const { return marketUrl_; }
  // Used instead of the real keyring from the next start on.
  void useVault(std::shared_ptr<SecretVault> vault) { vault_ = std::move(vault); }
  AppRuntime& runtime() { return *runtime_; }
  QWidget* window() const;
  // The widget route "/" shows now (home or sign-in screen), or the top route's screen.
  QWidget* currentScreen() const;

  // Saves a PNG of the window when BRIMVALE_SCREENSHOT_DIR is set.
  void screenshot(const QString& name) const;
  // A window of its own, such as a dialog.
  void screenshot(const QString& name, QWidget* widget) const;

 private:
  QString marketUrl_;
  TempConfig config_;
  std::shared_ptr<SecretVault> vault_;
  std::unique_ptr<AppRuntime> runtime_;
};
