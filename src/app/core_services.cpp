/*
 * Runs the window-free start-up in a fixed order: current endpoints, preferences store, settings,
 * ApiClient, registry. Each step uses what the one before it built, and the two awaited steps
 * finish before anything is registered. The repositories are registered as factories that take
 * their dependencies from the registry when first looked up, so they all share the one ApiClient's
 * gateway.
 */
#include "app/core_services.h"

#include "app/service_registry.h"
#include "infrastructure/net/api_client.h"
#include "infrastructure/repositories/flashbid_repository.h"
#include "infrastructure/repositories/hiveos_workers_repository.h"
#include "infrastructure/repositories/offers_repository.h"
#include "infrastructure/repositories/user_offers_repository.h"
#include "infrastructure/repositories/orders_repository.h"
#include "infrastructure/repositories/rent_repository.h"
#include "infrastructure/storage/preferences_store.h"
#include "infrastructure/services/settings_service.h"

HttpOrdersRepository::RowContext registryOrderRowContext() {
  // Captures nothing and asks the registry again at each call, so a context reflects the
  // credentials and farm id of that moment. The first call may also build the WorkersRepository.
  return [] {
    auto& registry = ServiceRegistry::instance();
    OrderRowContext context;
    context.credentials = registry.get<WorkersRepository>().getSavedCredentials();
    context.farmId = registry.get<SettingsService>().farmId;
    return context;
  };
}

QCoro::Task<CoreServices> openCoreServices(StartupOptions options) {
  // Set before the first suspension, and left set even if opening the store throws.
  Endpoints::setCurrent(options.endpoints);
  CoreServices services;

  // 3. Open the preferences store.
  auto vault = options.vault ? options.vault : std::make_shared<SecretVault>(options.keychainService);
  std::shared_ptr<PreferencesStore> store = co_await PreferencesStore::open(options.configDir, vault);
  services.store = store;

  // 4. and 5. Settings over the store, loaded.
  auto settings = std::make_shared<SettingsService>(*store);
  co_await settings->init();
  services.settings = settings;

  // 6. The one shared ApiClient, with the gateway every remote call goes through.
  auto apiClient = std::make_shared<ApiClient>(*store, options.endpoints);
  services.apiClient = apiClient;

  // 7. The registry: eager entries, then lazy repositories as they exist.
  auto& registry = ServiceRegistry::instance();
  // Registering a type twice aborts the program, so a second run in one process needs
  // ServiceRegistry::reset() first.
  registry.registerEager<PreferencesStore>(store);
  registry.registerEager<SettingsService>(settings);
  registry.registerEager<ApiClient>(apiClient);
  // The factory runs at the first lookup, after the eager entries it asks for are in place.
  registry.registerLazy<WorkersRepository>([] {
    auto& registry = ServiceRegistry::instance();
    return std::make_shared<WorkersRepository>(registry.get<ApiClient>().gateway(), registry.get<SettingsService>(),
                                               registry.get<PreferencesStore>());
  });
  registry.registerLazy<RentRepository>([] {
    auto& registry = ServiceRegistry::instance();
    return std::make_shared<RentRepository>(registry.get<ApiClient>().gateway(), registry.get<PreferencesStore>());
  });
  registry.registerLazy<FlashbidRepository>([] {
    auto& registry = ServiceRegistry::instance();
    return std::make_shared<FlashbidRepository>(registry.get<ApiClient>().gateway());
  });
  // One for the session: the orders grid reloads through it and the spend chart follows it.
  registry.registerLazy<HttpOrdersRepository>(
      [] { return std::make_shared<HttpOrdersRepository>(ServiceRegistry::instance().get<ApiClient>().gateway(), registryOrderRowContext()); });
  registry.registerLazy<OffersRepository>(
      [] { return std::make_shared<OffersRepository>(ServiceRegistry::instance().get<ApiClient>().gateway()); });
  registry.registerLazy<HttpUserOffersRepository>(
      [] { return std::make_shared<HttpUserOffersRepository>(ServiceRegistry::instance().get<ApiClient>().gateway()); });
  // The caller shares ownership with the registry, so these three objects outlive a registry reset
  // while the result is held.
  co_return services;
}
