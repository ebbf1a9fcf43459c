#pragma once
// Which configuration, keyring and marketplace a start uses: the desktop program and the command
// line both start from these.

#include "infrastructure/net/endpoints.h"

#include <QString>
#include <memory>

class SecretVault;

struct StartupOptions {
  QString configDir;        // where the preferences file lives
  QString keychainService;  // separates this configuration's secrets from any other
  Endpoints endpoints = Endpoints::production();
  // The keyring to use instead of the system's one for `keychainService` (tests).
  std::shared_ptr<SecretVault> vault;
};

// The keychain service name for a configuration folder: the default folder uses the plain
// program name, any other folder gets its own items.
QString keychainServiceFor(const QString& configDir, const QString& defaultConfigDir);
