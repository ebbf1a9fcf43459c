#pragma once
// The start-up sequence after the toolkit and the splash are up: open the preferences store,
// load the settings, build the shared ApiClient, fill the service registry, build the state
// holders and start the root.

#include "infrastructure/core/endpoints.h"

#include <QSslCertificate>
#include <QString>
#include <memory>
#include <qcoro/qcorotask.h>

class AppBloc;
class MyApp;
class PreferencesStore;
class SecretVault;
class ThemeBloc;
class ThemeRepositoryImpl;
class UseCaseFactory;
class AuthRepositoryImpl;
class TokenStorageRepositoryImpl;

struct StartupOptions {
  QString configDir;        // where the preferences file lives
  QString keychainService;  // separates this configuration's secrets from any other
  Endpoints endpoints = Endpoints::production();
  // The keyring to use instead of the system's one for `keychainService` (tests).
  std::shared_ptr<SecretVault> vault;
};

// Everything start-up builds; lives until the program ends.
struct AppRuntime {
  std::shared_ptr<PreferencesStore> store;
  std::shared_ptr<ThemeRepositoryImpl> themeRepository;
  std::shared_ptr<AuthRepositoryImpl> authRepository;
  std::shared_ptr<TokenStorageRepositoryImpl> tokenRepository;
  std::unique_ptr<ThemeBloc> themeBloc;
  std::unique_ptr<UseCaseFactory> useCaseFactory;
  std::unique_ptr<AppBloc> appBloc;
  std::unique_ptr<MyApp> root;

  ~AppRuntime();
};

// The keychain service name for a configuration folder: the default folder uses the plain
// program name, any other folder gets its own items.
QString keychainServiceFor(const QString& configDir, const QString& defaultConfigDir);

// Throws when the preferences store cannot be opened.
QCoro::Task<std::unique_ptr<AppRuntime>> startApplication(StartupOptions options);
