/*
 * Turns authentication events into states: the start event looks for a stored token, the other
 * brings the new flag itself.
 */
#include "app/blocs/app_bloc.h"

#include "app/usecases/usecase_factory.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcApp, "brimvale.app")

AppBloc::AppBloc(UseCaseFactory& useCaseFactory) : Bloc(AppState{}), useCaseFactory_(useCaseFactory) {}

void AppBloc::add(AppEvent event) {
  if (std::holds_alternative<AppStarted>(event)) {
    onStarted();  // runs on; emits when the token has been read
  } else {
    emitState(state().copyWith(std::get<AppAuthChanged>(event).isAuthenticated));
  }
}

QCoro::Task<void> AppBloc::onStarted() {
  std::optional<QString> token;
  try {
    token = co_await useCaseFactory_.getAuthToken().call();
  } catch (const std::exception& e) {
    qCWarning(lcApp) << "reading the stored token failed:" << e.what();
  }
  // A failed read leaves the token empty, so it counts as signed out and a state still follows.
  emitState(state().copyWith(token.has_value()));
}
