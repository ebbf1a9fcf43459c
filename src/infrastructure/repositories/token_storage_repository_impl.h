#pragma once

#include "domain/repositories/token_storage_repository.h"

class PreferencesStore;

// The auth token under "auth_token", kept in the protected secret storage by the store.
class TokenStorageRepositoryImpl : public TokenStorageRepository {
 public:
  explicit TokenStorageRepositoryImpl(PreferencesStore& store) : store_(store) {}
  QCoro::Task<std::optional<QString>> getToken() override;
  QCoro::Task<void> saveToken(QString token) override;
  QCoro::Task<void> deleteToken() override;

 private:
  PreferencesStore& store_;
};
