#include "infrastructure/repositories/token_storage_repository_impl.h"

#include "infrastructure/services/preferences_store.h"

namespace {
const QString kKey = QStringLiteral("auth_token");
}

QCoro::Task<std::optional<QString>> TokenStorageRepositoryImpl::getToken() { co_return store_.getString(kKey); }
QCoro::Task<void> TokenStorageRepositoryImpl::saveToken(QString token) { co_await store_.setString(kKey, token); }
QCoro::Task<void> TokenStorageRepositoryImpl::deleteToken() { co_await store_.remove(kKey); }
