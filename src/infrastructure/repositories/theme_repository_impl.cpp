/*
 * Keeps the dark-theme flag in the preferences store, reading and writing one shared key; unset
 * reads as false.
 */
#include "infrastructure/repositories/theme_repository_impl.h"

#include "infrastructure/storage/preferences_store.h"

namespace {
const QString kKey = QStringLiteral("isDarkTheme");
}

QCoro::Task<bool> ThemeRepositoryImpl::getTheme() { co_return store_.getBool(kKey).value_or(false); }
QCoro::Task<void> ThemeRepositoryImpl::setTheme(bool isDark) { co_await store_.setBool(kKey, isDark); }
