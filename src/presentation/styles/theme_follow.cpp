/*
 * Runs a page's styling callback now, then from the event loop, where it also subscribes to theme
 * changes.
 */
#include "presentation/styles/theme_follow.h"

#include "app/blocs/theme_bloc.h"
#include "presentation/app_scope.h"

#include <QTimer>
#include <QWidget>

namespace theme_follow {

bool isDark(const QWidget* widget) {
  const auto* app = AppScope::of(widget);
  return app && app->themeBloc().state().isDarkTheme;
}

void follow(QWidget* page, std::function<void()> apply) {
  apply();
  // With the page as context, Qt drops the call if the page dies first.
  QTimer::singleShot(0, page, [page, apply = std::move(apply)] {
    if (auto* app = AppScope::of(page)) QObject::connect(&app->themeBloc(), &ThemeBloc::stateChanged, page, apply);
    apply();
  });
}

}  // namespace theme_follow
