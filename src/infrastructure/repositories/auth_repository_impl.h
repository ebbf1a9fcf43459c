#pragma once

#include "domain/repositories/auth_repository.h"

#include <memory>

class MarketGateway;

// Sign-in against the account API. Every failure comes back as a Failure, never as an exception.
class AuthRepositoryImpl : public AuthRepository {
 public:
  explicit AuthRepositoryImpl(std::shared_ptr<MarketGateway> gateway) : gateway_(std::move(gateway)) {}
  QCoro::Task<Either<AuthEntity>> signInWithEmailAndPassword(QString email, QString password) override;
  QCoro::Task<Either<bool>> verifyTwoFactorCode(QString token, qint64 code) override;

 private:
  std::shared_ptr<MarketGateway> gateway_;
};
