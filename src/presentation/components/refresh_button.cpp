/*
 * Sets up a flat tool button and registers a callback with theme_follow that picks its icon's
 * colour from the current look.
 */
#include "presentation/components/refresh_button.h"

#include "presentation/elements/icons.h"
#include "presentation/styles/app_theme.h"
#include "presentation/styles/theme_follow.h"

#include <QToolButton>

namespace refresh_button {

QToolButton* make(const QString& tip, const QString& objectName, QWidget* parent, bool onLightGround) {
  auto* button = new QToolButton(parent);
  button->setObjectName(objectName);
  button->setToolTip(tip);
  button->setAccessibleName(tip);
  button->setAutoRaise(true);
  button->setIconSize(QSize(24, 24));
  button->setCursor(Qt::PointingHandCursor);
  theme_follow::follow(button, [button, onLightGround] {
    // onLightGround settles it first: when true, foreground gets false and isDark is not asked.
    button->setIcon(icons::refresh(app_theme::foreground(!onLightGround && theme_follow::isDark(button))));
  });
  return button;
}

}  // namespace refresh_button
