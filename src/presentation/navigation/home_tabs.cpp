/*
 * Climbs from a widget's parent through its ancestors and lets the first Host met decide, even
 * when it answers false.
 */
#include "presentation/navigation/home_tabs.h"

#include <QWidget>

namespace home_tabs {

bool show(const QWidget* from, const QString& title) {
  for (QWidget* widget = from ? from->parentWidget() : nullptr; widget; widget = widget->parentWidget())
    if (auto* host = dynamic_cast<Host*>(widget)) return host->showTab(title);
  return false;
}

}  // namespace home_tabs
