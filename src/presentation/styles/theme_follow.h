#pragma once
// How a page follows the light/dark choice. The theme's holder is found above the page, which
// is known only once the page is placed in the window; `follow` calls `apply` at once, and
// again once the page is placed and on every later change, for as long as the page lives.

#include <functional>

class QWidget;

namespace theme_follow {

// The theme shown now above `widget` (light while it is not placed yet).
bool isDark(const QWidget* widget);
void follow(QWidget* page, std::function<void()> apply);

}  // namespace theme_follow
