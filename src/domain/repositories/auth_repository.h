/*
 * Abstract asynchronous sign-in. The strings are passed by value, so a coroutine implementing a
 * call holds its own copies while suspended.
 */
#pragma once

#include "domain/entities/auth_entity.h"
#include "domain/entities/either.h"

#include <qcoro/qcorotask.h>

class AuthRepository {
 public:
  virtual ~AuthRepository() = default;
  virtual QCoro::Task<Either<AuthEntity>> signInWithEmailAndPassword(QString email, QString password) = 0;
  virtual QCoro::Task<Either<bool>> verifyTwoFactorCode(QString token, qint64 code) = 0;
};
