#pragma once
// The round-arrow button every page uses to load its data again: 24 px, flat until hovered,
// named for screen readers by its tooltip, its colour following the light or dark look.

#include <QString>

class QToolButton;
class QWidget;

namespace refresh_button {

// `onLightGround`: the button sits on a ground that stays light in the dark look too, so its
// arrow keeps the light look's colour.
QToolButton* make(const QString& tip, const QString& objectName, QWidget* parent, bool onLightGround = false);

}  // namespace refresh_button
