/*
 * Owns the use cases and shares ownership of the two repositories they refer to. Each accessor
 * passes its slot and repository to lazy(), and the returned references stay valid as long as the
 * factory does.
 */
#pragma once
// Builds each use case the first time it is asked for and hands out the same instance afterwards.

#include "app/usecases/auth_usecases.h"

#include <memory>

class UseCaseFactory {
 public:
  UseCaseFactory(std::shared_ptr<AuthRepository> authRepository, std::shared_ptr<TokenStorageRepository> tokenRepository)
      : authRepository_(std::move(authRepository)), tokenRepository_(std::move(tokenRepository)) {}

  SignInWithEmailAndPasswordUseCase& signInWithEmailAndPassword() { return lazy(signIn_, *authRepository_); }
  VerifyTwoFactorCodeUseCase& verifyTwoFactorCode() { return lazy(verify_, *authRepository_); }
  SaveTokenUseCase& saveAuthToken() { return lazy(save_, *tokenRepository_); }
  GetTokenUseCase& getAuthToken() { return lazy(get_, *tokenRepository_); }
  RemoveTokenUseCase& removeAuthToken() { return lazy(remove_, *tokenRepository_); }

  // Looks at the slot without going through lazy(), so asking does not build the use case.
  bool getAuthTokenBuilt() const { return get_ != nullptr; }

 private:
  // Fills an empty slot without locking, so accessors must not race across threads.
  template <typename UseCase, typename Repository>
  static UseCase& lazy(std::unique_ptr<UseCase>& slot, Repository& repository) {
    if (!slot) slot = std::make_unique<UseCase>(repository);
    return *slot;
  }

  // Declared before the slots, so they are destroyed after the use cases that refer to them.
  std::shared_ptr<AuthRepository> authRepository_;
  std::shared_ptr<TokenStorageRepository> tokenRepository_;
  std::unique_ptr<SignInWithEmailAndPasswordUseCase> signIn_;
  std::unique_ptr<VerifyTwoFactorCodeUseCase> verify_;
  std::unique_ptr<SaveTokenUseCase> save_;
  std::unique_ptr<GetTokenUseCase> get_;
  std::unique_ptr<RemoveTokenUseCase> remove_;
};
