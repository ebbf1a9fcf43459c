#pragma once
// The light or dark choice, remembered under "isDarkTheme".

#include "app/blocs/bloc.h"

#include <variant>

class ThemeRepository;

struct ThemeState {
  bool isDarkTheme = false;
};

struct LoadThemeEvent {};
struct ToggleThemeEvent {};
using ThemeEvent = std::variant<LoadThemeEvent, ToggleThemeEvent>;

class ThemeBloc : public Bloc<ThemeState> {
  Q_OBJECT
 public:
  explicit ThemeBloc(ThemeRepository& repository);
  void add(ThemeEvent event);

 Q_SIGNALS:
  // A toggle whose write failed; the look stays as it was.
  void toggleFailed(const QString& message);

 private:
  QCoro::Task<void> onLoad();
  QCoro::Task<void> onToggle();
  ThemeRepository& repository_;
};
