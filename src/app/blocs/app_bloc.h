/*
 * Holds one flag, set at start from a token lookup and later by events that carry the new value.
 */
#pragma once
// Whether an auth token is available; route "/" follows it.

#include "app/blocs/bloc.h"

#include <variant>

class UseCaseFactory;

struct AppState {
  bool isAuthenticated = false;
  AppState copyWith(bool flag) const { return AppState{flag}; }
};

struct AppStarted {};
struct AppAuthChanged {
  bool isAuthenticated;
};
using AppEvent = std::variant<AppStarted, AppAuthChanged>;

class AppBloc : public Bloc<AppState> {
  Q_OBJECT
 public:
  explicit AppBloc(UseCaseFactory& useCaseFactory);
  void add(AppEvent event);
  UseCaseFactory& useCaseFactory() { return useCaseFactory_; }

 private:
  QCoro::Task<void> onStarted();
  // Kept by reference: the factory must outlive this bloc.
  UseCaseFactory& useCaseFactory_;
};
