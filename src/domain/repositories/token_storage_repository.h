/*
 * Abstract asynchronous storage for one token; the optional lets a read report that there is none.
 */
#pragma once

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class TokenStorageRepository {
 public:
  virtual ~TokenStorageRepository() = default;
  virtual QCoro::Task<std::optional<QString>> getToken() = 0;
  virtual QCoro::Task<void> saveToken(QString token) = 0;
  virtual QCoro::Task<void> deleteToken() = 0;
};
