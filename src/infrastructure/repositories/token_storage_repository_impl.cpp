#include "infrastructure/repositories/token_storage_repository_impl.h"

#include "infrastructure/storage/credential_origins.h"
#include "infrastructure/storage/preferences_store.h"

// The token belongs to the marketplace it was obtained from: started against another address,
// the program has none and asks for a new sign-in.
QCoro::Task<std::optional<QString>> TokenStorageRepositoryImpl::getToken() {
  co_return credential_origins::read(store_, credential_origins::kSignInToken);
}

QCoro::Task<void> TokenStorageRepositoryImpl::saveToken(QString token) {
  co_await credential_origins::write(store_, credential_origins::kSignInToken, token);
}

QCoro::Task<void> TokenStorageRepositoryImpl::deleteToken() { co_await credential_origins::remove(store_, credential_origins::kSignInToken); }
