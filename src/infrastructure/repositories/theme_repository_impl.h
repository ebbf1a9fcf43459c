#pragma once

#include "domain/repositories/theme_repository.h"

class PreferencesStore;

// The dark-theme flag under "isDarkTheme"; absent means light.
class ThemeRepositoryImpl : public ThemeRepository {
 public:
  explicit ThemeRepositoryImpl(PreferencesStore& store) : store_(store) {}
  QCoro::Task<bool> getTheme() override;
  QCoro::Task<void> setTheme(bool isDark) override;

 private:
  PreferencesStore& store_;
};
