#pragma once
// The start-up sequence after the toolkit and the splash are up: open the preferences store,
// load the settings, build the shared ApiClient, fill the service registry, build the state
// holders and start the root.

#include "app/startup_options.h"

#include <QSslCertificate>
#include <QString>
#include <memory>
#include <qcoro/qcorotask.h>

class AppBloc;
class MyApp;
class PreferencesStore;
class ThemeBloc;
class ThemeRepositoryImpl;
class UseCaseFactory;
class AuthRepositoryImpl;
class TokenStorageRepositoryImpl;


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

// Throws when the preferences store cannot be opened.
QCoro::Task<std::unique_ptr<AppRuntime>> startApplication(StartupOptions options);
