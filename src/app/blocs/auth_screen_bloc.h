/*
 * Declares the events the screens send, the states they get back and the bloc between them. Each
 * event starts its own coroutine, which emits states as it proceeds and tells AppBloc when
 * authentication changes.
 */
#pragma once
// Sign-in, two-step code check and sign-out, shared by the sign-in screens and the settings page.

#include "app/blocs/bloc.h"

#include <QString>
#include <variant>

class AppBloc;
class UseCaseFactory;

struct SignInWithEmailAndPassword {
  QString email;
  QString password;
};
// The token is the one received in VerifyTwoFactorCodeRequired; it is saved only after the code is
// accepted.
struct VerifyTwoFactorCode {
  QString token;
  qint64 code;
};
struct Logout {};
using AuthEvent = std::variant<SignInWithEmailAndPassword, VerifyTwoFactorCode, Logout>;

struct AuthInitial {};
struct SignInWithEmailAndPasswordStarted {};
struct SignInWithEmailAndPasswordDone {};
struct SignInWithEmailAndPasswordFailed {
  QString message;
};
// The password was accepted but nobody is signed in yet: AppBloc hears nothing until the code
// check succeeds.
struct VerifyTwoFactorCodeRequired {
  QString token;
};
struct VerifyTwoFactorCodeStarted {};
struct VerifyTwoFactorCodeDone {};
struct VerifyTwoFactorCodeFailed {};
struct LogoutDone {};
using AuthState = std::variant<AuthInitial, SignInWithEmailAndPasswordStarted, SignInWithEmailAndPasswordDone,
                               SignInWithEmailAndPasswordFailed, VerifyTwoFactorCodeRequired, VerifyTwoFactorCodeStarted,
                               VerifyTwoFactorCodeDone, VerifyTwoFactorCodeFailed, LogoutDone>;

class AuthScreenBloc : public Bloc<AuthState> {
  Q_OBJECT
 public:
  AuthScreenBloc(UseCaseFactory& useCaseFactory, AppBloc& appBloc);
  void add(AuthEvent event);

 private:
  QCoro::Task<void> onSignIn(SignInWithEmailAndPassword event);
  QCoro::Task<void> onVerify(VerifyTwoFactorCode event);
  QCoro::Task<void> onLogout();

  // Both references are used after a coroutine resumes, so their objects must outlive this bloc.
  UseCaseFactory& useCaseFactory_;
  AppBloc& appBloc_;
};
