#include "shell/startup.h"

#include "app/blocs/app_bloc.h"
#include "app/blocs/theme_bloc.h"
#include "app/core_services.h"
#include "shell/my_app.h"
#include "shell/splash.h"
#include "app/usecases/usecase_factory.h"
#include "infrastructure/net/api_client.h"
#include "infrastructure/repositories/auth_repository_impl.h"
#include "infrastructure/repositories/theme_repository_impl.h"
#include "infrastructure/repositories/token_storage_repository_impl.h"
#include "infrastructure/storage/preferences_store.h"
#include "presentation/elements/notices.h"
#include "presentation/styles/app_theme.h"

#include <QDir>
#include <QFileInfo>

AppRuntime::~AppRuntime() {
  // The window goes first, while everything it points at still exists.
  root.reset();
}

QCoro::Task<std::unique_ptr<AppRuntime>> startApplication(StartupOptions options) {
  // Fonts and the default look before anything else: the window built below is laid out with
  // its own fonts (not measured with a stand-in and redone), and the stored look, read below,
  // replaces the default instead of being replaced by it when nothing here has to wait.
  app_theme::registerBundledFonts();
  app_theme::apply(false);
  auto runtime = std::make_unique<AppRuntime>();

  // 3. to 7. The store, the settings, the shared ApiClient and the registry.
  const CoreServices services = co_await openCoreServices(std::move(options));
  const std::shared_ptr<PreferencesStore> store = services.store;
  const std::shared_ptr<ApiClient> apiClient = services.apiClient;
  runtime->store = store;
  runtime->themeRepository = std::make_shared<ThemeRepositoryImpl>(*store);

  // 8. Sign-in repository and token store.
  runtime->authRepository = std::make_shared<AuthRepositoryImpl>(apiClient->gateway());
  runtime->tokenRepository = std::make_shared<TokenStorageRepositoryImpl>(*store);

  // 9. Theme.
  runtime->themeBloc = std::make_unique<ThemeBloc>(*runtime->themeRepository);
  runtime->themeBloc->add(LoadThemeEvent{});

  // 10. and 11. Use cases and the sign-in flag.
  runtime->useCaseFactory = std::make_unique<UseCaseFactory>(runtime->authRepository, runtime->tokenRepository);
  runtime->appBloc = std::make_unique<AppBloc>(*runtime->useCaseFactory);
  // The splash stays until the first sign-in state is out.
  QObject::connect(runtime->appBloc.get(), &AppBloc::stateChanged, [] { splash::remove(); });
  runtime->appBloc->add(AppStarted{});

  // 12. The root.
  runtime->root = std::make_unique<MyApp>(runtime->authRepository, *runtime->appBloc, *runtime->useCaseFactory,
                                          *runtime->themeBloc);
  MyApp* root = runtime->root.get();
  QObject::connect(store.get(), &PreferencesStore::warning, root,
                   [root](const QString& message) { notices::show(root, message, std::chrono::seconds(10)); });
  for (const QString& message : store->takeWarnings()) notices::show(root, message, std::chrono::seconds(10));
  QObject::connect(runtime->themeBloc.get(), &ThemeBloc::toggleFailed, root, [root](const QString& message) {
    notices::show(root, QStringLiteral("Saving error: ") + message, std::chrono::seconds(4), notices::kRed);
  });
  co_return runtime;
}
