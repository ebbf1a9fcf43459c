/*
 * Hosts the router that fills the window and ties the application-wide look to the theme state.
 * The constructor registers the routes, applies the current theme, subscribes to later changes and
 * only then opens the first route, so the first screen is built under the right palette. Widgets
 * further down reach the shared state holders by walking up their parents to this one.
 */
#include "shell/my_app.h"

#include "app/service_registry.h"
#include "shell/window_placement.h"
#include "infrastructure/storage/preferences_store.h"

#include "app/blocs/app_bloc.h"
#include "app/blocs/auth_screen_bloc.h"
#include "app/blocs/theme_bloc.h"
#include "presentation/navigation/router.h"
#include "shell/root_route_view.h"
#include "infrastructure/repositories/auth_repository_impl.h"
#include "presentation/screens/login_screen.h"
#include "presentation/screens/two_step_auth_screen.h"
#include "presentation/styles/app_theme.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLocale>
#include <QPropertyAnimation>
#include <QVBoxLayout>

MyApp::MyApp(std::shared_ptr<AuthRepositoryImpl> authRepository, AppBloc& appBloc, UseCaseFactory& useCaseFactory,
             ThemeBloc& themeBloc, QWidget* parent)
    : QWidget(parent),
      authRepository_(std::move(authRepository)),
      appBloc_(appBloc),
      useCaseFactory_(useCaseFactory),
      themeBloc_(themeBloc) {
  setObjectName(QStringLiteral("myApp"));
  setWindowTitle(QStringLiteral("brimvale"));
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

  router_ = new Router(this);
  router_->setRoute(QStringLiteral("/"), [](const QVariantMap&) { return new RootRouteView(); });
  router_->setRoute(QStringLiteral("/login"), [](const QVariantMap&) { return new LoginScreen(); });
  router_->setRoute(QStringLiteral("/mfa"), [](const QVariantMap& arguments) { return new TwoStepAuthScreen(arguments); });

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(router_);

  applyTheme();
  connect(&themeBloc_, &ThemeBloc::stateChanged, this, &MyApp::applyTheme);
  router_->setInitialRoute(QStringLiteral("/"));
}

// Child widgets would otherwise be deleted by the QWidget base destructor, which runs after
// members such as authScreenBloc_ are already destroyed.
MyApp::~MyApp() {
  // Screens go first: they may still hold on to the state holders below.
  delete router_;
}

MyApp* MyApp::of(const QWidget* widget) {
  // The walk starts at the widget itself, and a null widget gives null.
  for (auto* w = widget; w; w = w->parentWidget())
    if (auto* app = qobject_cast<MyApp*>(const_cast<QWidget*>(w))) return app;
  return nullptr;
}

AuthScreenBloc& MyApp::authScreenBloc() {
  if (!authScreenBloc_) authScreenBloc_ = std::make_unique<AuthScreenBloc>(useCaseFactory_, appBloc_);
  return *authScreenBloc_;
}

void MyApp::applyTheme() {
  const bool dark = themeBloc_.state().isDarkTheme;
  // An empty optional never equals a bool, so the first call gets through; later state changes
  // that leave the flag alone stop here.
  if (appliedDark_ == dark) return;
  // The constructor's call is never animated, as there is no earlier look to fade from.
  const bool animate = appliedDark_.has_value() && isVisible();
  appliedDark_ = dark;
  if (!animate) {
    app_theme::apply(dark);
    return;
  }
  // The old look fades out over the new one in 200 ms.
  auto* previous = new QLabel(this);
  // The snapshot must be taken before app_theme::apply below, or it would already show the new
  // look.
  previous->setPixmap(grab());
  previous->setGeometry(rect());
  // Clicks reach the screens underneath while the fade runs.
  previous->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* fade = new QGraphicsOpacityEffect(previous);
  previous->setGraphicsEffect(fade);
  previous->show();
  previous->raise();
  app_theme::apply(dark);
  // The effect and the animation both belong to the label, so deleting it at the end frees all
  // three.
  auto* animation = new QPropertyAnimation(fade, "opacity", previous);
  animation->setDuration(200);
  animation->setStartValue(1.0);
  animation->setEndValue(0.0);
  connect(animation, &QPropertyAnimation::finished, previous, &QObject::deleteLater);
  animation->start();
}

void MyApp::closeEvent(QCloseEvent* event) {
  auto& registry = ServiceRegistry::instance();
  if (registry.isRegistered<PreferencesStore>()) window_placement::save(this, registry.get<PreferencesStore>());
  QWidget::closeEvent(event);
}
