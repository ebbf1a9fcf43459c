#pragma once
// Keeps the start-up splash on screen until told to remove it. A start-up that is quick shows
// no splash at all: it is made and shown only when the first window is not up after a moment
// (a keyring that asks for a password, a slow disk), so it never costs a quick start its time.

#include <chrono>
#include <functional>

class QSplashScreen;

namespace splash {

void preserve(QSplashScreen* screen);  // takes ownership
// Makes and shows the splash with `make` after `delay`, unless removed before.
void preserveAfter(std::chrono::milliseconds delay, std::function<QSplashScreen*()> make);
void remove();
// True while the splash is shown or still to be shown.
bool isShown();

}  // namespace splash
