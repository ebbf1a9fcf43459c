#pragma once
// Lets a page send the user to another tab of the home screen (a grid that needs a setting
// opens "Settings") without knowing the home screen: the screen that holds the tabs is a Host.

#include <QString>

class QWidget;

namespace home_tabs {

class Host {
 public:
  virtual ~Host() = default;
  // Shows the tab titled `title`; false when there is none.
  virtual bool showTab(const QString& title) = 0;
};

// Asks the nearest Host above `from`; false when there is none or it has no such tab.
bool show(const QWidget* from, const QString& title);

}  // namespace home_tabs
