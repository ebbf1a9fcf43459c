/*
 * Finds the nearest scope by climbing the parent chain; a null widget gives nullptr.
 */
#include "presentation/app_scope.h"

#include <QWidget>

AppScope* AppScope::of(const QWidget* widget) {
  for (auto* w = widget; w; w = w->parentWidget())
    if (auto* scope = dynamic_cast<AppScope*>(const_cast<QWidget*>(w))) return scope;
  return nullptr;
}
