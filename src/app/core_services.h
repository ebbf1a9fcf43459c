#pragma once
// The part of start-up that needs no window: open the preferences store over the keyring, load
// the settings, build the one shared ApiClient and fill the service registry with it and the
// repositories. The desktop program and the command line both start this way, so they read the
// same stored sign-in and settings and send every request through the same client.

#include "app/startup_options.h"
#include "infrastructure/repositories/orders_repository.h"

#include <memory>
#include <qcoro/qcorotask.h>

class ApiClient;
class PreferencesStore;
class SettingsService;

struct CoreServices {
  std::shared_ptr<PreferencesStore> store;
  std::shared_ptr<SettingsService> settings;
  std::shared_ptr<ApiClient> apiClient;
};

// The order rows' context as the registry holds it: the kept worker credentials and the farm id.
HttpOrdersRepository::RowContext registryOrderRowContext();

// Uses the configuration folder, keyring and endpoints of `options` (the endpoints become the
// process's current ones). Throws when the preferences store cannot be opened.
QCoro::Task<CoreServices> openCoreServices(StartupOptions options);
