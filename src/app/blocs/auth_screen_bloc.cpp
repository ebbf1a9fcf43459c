#include "app/blocs/auth_screen_bloc.h"

#include "app/blocs/app_bloc.h"
#include "app/usecases/usecase_factory.h"
#include "infrastructure/net/failure_kind.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcAuth, "brimvale.auth")

AuthScreenBloc::AuthScreenBloc(UseCaseFactory& useCaseFactory, AppBloc& appBloc)
    : Bloc(AuthState{AuthInitial{}}), useCaseFactory_(useCaseFactory), appBloc_(appBloc) {}

void AuthScreenBloc::add(AuthEvent event) {
  // Each handler starts at once; a second sign-in while one is under way runs alongside it.
  std::visit(
      [this](auto&& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, SignInWithEmailAndPassword>) onSignIn(e);
        else if constexpr (std::is_same_v<E, VerifyTwoFactorCode>) onVerify(e);
        else onLogout();
      },
      event);
}

QCoro::Task<void> AuthScreenBloc::onSignIn(SignInWithEmailAndPassword event) {
  emitState(SignInWithEmailAndPasswordStarted{});
  const auto result = co_await useCaseFactory_.signInWithEmailAndPassword().call(event.email, event.password);
  if (result.isFailure()) {
    emitState(SignInWithEmailAndPasswordFailed{result.failure().message});
    co_return;
  }
  if (result.value().mfaRequired) {
    emitState(VerifyTwoFactorCodeRequired{result.value().token});
    co_return;
  }
  try {
    co_await useCaseFactory_.saveAuthToken().call(result.value().token);
  } catch (const std::exception& e) {
    // Not signed in when the token cannot be kept; say so instead of failing silently.
    qCWarning(lcAuth) << "storing the token failed:" << e.what();
    emitState(SignInWithEmailAndPasswordFailed{getFailure(FailureKind::defaultError).message});
    co_return;
  }
  appBloc_.add(AppAuthChanged{true});
  emitState(SignInWithEmailAndPasswordDone{});
}

QCoro::Task<void> AuthScreenBloc::onVerify(VerifyTwoFactorCode event) {
  try {
    emitState(VerifyTwoFactorCodeStarted{});
    const auto result = co_await useCaseFactory_.verifyTwoFactorCode().call(event.token, event.code);
    if (result.isFailure()) {
      // The field only turns red, as for a wrong code: the log tells a wrong code from a dead server.
      qCWarning(lcAuth).noquote() << "The code check failed:" << result.failure().message;
      emitState(VerifyTwoFactorCodeFailed{});
      co_return;
    }
    co_await useCaseFactory_.saveAuthToken().call(event.token);
    appBloc_.add(AppAuthChanged{true});
    emitState(VerifyTwoFactorCodeDone{});
  } catch (const std::exception& e) {
    qCWarning(lcAuth) << "code check failed:" << e.what();
    emitState(VerifyTwoFactorCodeFailed{});
  }
}

QCoro::Task<void> AuthScreenBloc::onLogout() {
  try {
    co_await useCaseFactory_.removeAuthToken().call();
  } catch (const std::exception& e) {
    // Sign-out always completes; the token is already gone from memory.
    qCWarning(lcAuth) << "removing the stored token failed:" << e.what();
  }
  appBloc_.add(AppAuthChanged{false});
  emitState(LogoutDone{});
}
