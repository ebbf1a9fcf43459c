#pragma once
// The root of the user interface: publishes the long-lived state holders to every screen below
// it, owns the route table ("/", "/login", "/mfa") and follows the theme.

#include "presentation/app_scope.h"

#include <QWidget>
#include <memory>
#include <optional>

class AppBloc;
class AuthRepositoryImpl;
class AuthScreenBloc;
class Router;
class ThemeBloc;
class UseCaseFactory;

class MyApp : public QWidget, public AppScope {
  Q_OBJECT
 public:
  MyApp(std::shared_ptr<AuthRepositoryImpl> authRepository, AppBloc& appBloc, UseCaseFactory& useCaseFactory,
        ThemeBloc& themeBloc, QWidget* parent = nullptr);
  ~MyApp() override;

  // The root above `widget`; every screen lives below one.
  static MyApp* of(const QWidget* widget);

  AuthRepositoryImpl& authRepository() const { return *authRepository_; }
  UseCaseFactory& useCaseFactory() const { return useCaseFactory_; }
  AppBloc& appBloc() const { return appBloc_; }
  ThemeBloc& themeBloc() const override { return themeBloc_; }
  // Built at its first lookup and kept for the life of the root.
  AuthScreenBloc& authScreenBloc() override;
  bool authScreenBlocBuilt() const { return authScreenBloc_ != nullptr; }

  Router* router() const { return router_; }

 protected:
  // The window's place is kept for the next start.
  void closeEvent(QCloseEvent* event) override;

 private:
  void applyTheme();

  std::shared_ptr<AuthRepositoryImpl> authRepository_;
  AppBloc& appBloc_;
  UseCaseFactory& useCaseFactory_;
  ThemeBloc& themeBloc_;
  std::unique_ptr<AuthScreenBloc> authScreenBloc_;
  Router* router_ = nullptr;
  std::optional<bool> appliedDark_;
};
