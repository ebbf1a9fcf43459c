/*
 * Loads and flips the theme flag through the repository, emitting a state only after the
 * repository has answered.
 */
#include "app/blocs/theme_bloc.h"

#include "domain/repositories/theme_repository.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcTheme, "brimvale.theme")

ThemeBloc::ThemeBloc(ThemeRepository& repository) : Bloc(ThemeState{}), repository_(repository) {}

void ThemeBloc::add(ThemeEvent event) {
  if (std::holds_alternative<LoadThemeEvent>(event)) onLoad();
  else onToggle();
}

QCoro::Task<void> ThemeBloc::onLoad() {
  bool dark = false;
  try {
    dark = co_await repository_.getTheme();
  } catch (const std::exception& e) {
    qCWarning(lcTheme) << "reading the theme failed:" << e.what();
  }
  // After a failed read this still emits, with the light theme as the fallback.
  emitState(ThemeState{dark});
}

QCoro::Task<void> ThemeBloc::onToggle() {
  const bool next = !state().isDarkTheme;
  try {
    // Stored before it is shown, so a state with the new look is emitted only once the write has
    // succeeded.
    co_await repository_.setTheme(next);
  } catch (const std::exception& e) {
    // The write failed: the look and the stored flag both stay as they were.
    qCWarning(lcTheme) << "saving the theme failed:" << e.what();
    Q_EMIT toggleFailed(QString::fromUtf8(e.what()));
    co_return;
  }
  emitState(ThemeState{next});
}
