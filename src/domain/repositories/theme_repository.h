/*
 * Abstract asynchronous read and write of a single boolean theme choice.
 */
#pragma once

#include <qcoro/qcorotask.h>

class ThemeRepository {
 public:
  virtual ~ThemeRepository() = default;
  virtual QCoro::Task<bool> getTheme() = 0;
  virtual QCoro::Task<void> setTheme(bool isDark) = 0;
};
