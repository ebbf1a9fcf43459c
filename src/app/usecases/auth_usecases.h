/*
 * Each class forwards call() to one repository method and returns that method's task as it is,
 * without awaiting it or handling its errors. Sign-in and code verification therefore report
 * through Either, while the token operations return plain tasks. The objects hold references only,
 * so the repository has to outlive both the object and the tasks it hands out.
 */
#pragma once
// Single-operation objects over one repository each.

#include "domain/repositories/auth_repository.h"
#include "domain/repositories/token_storage_repository.h"

class SignInWithEmailAndPasswordUseCase {
 public:
  explicit SignInWithEmailAndPasswordUseCase(AuthRepository& repository) : repository_(repository) {}
  // Taken by value and moved on, so the caller's own strings need not outlive this call.
  QCoro::Task<Either<AuthEntity>> call(QString email, QString password) {
    return repository_.signInWithEmailAndPassword(std::move(email), std::move(password));
  }

 private:
  AuthRepository& repository_;
};

class VerifyTwoFactorCodeUseCase {
 public:
  explicit VerifyTwoFactorCodeUseCase(AuthRepository& repository) : repository_(repository) {}
  QCoro::Task<Either<bool>> call(QString token, qint64 code) { return repository_.verifyTwoFactorCode(std::move(token), code); }

 private:
  AuthRepository& repository_;
};

class SaveTokenUseCase {
 public:
  explicit SaveTokenUseCase(TokenStorageRepository& repository) : repository_(repository) {}
  QCoro::Task<void> call(QString token) { return repository_.saveToken(std::move(token)); }

 private:
  TokenStorageRepository& repository_;
};

class GetTokenUseCase {
 public:
  explicit GetTokenUseCase(TokenStorageRepository& repository) : repository_(repository) {}
  QCoro::Task<std::optional<QString>> call() { return repository_.getToken(); }

 private:
  TokenStorageRepository& repository_;
};

class RemoveTokenUseCase {
 public:
  explicit RemoveTokenUseCase(TokenStorageRepository& repository) : repository_(repository) {}
  QCoro::Task<void> call() { return repository_.deleteToken(); }

 private:
  TokenStorageRepository& repository_;
};
