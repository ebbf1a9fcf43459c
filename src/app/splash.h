#pragma once
// Keeps the start-up splash on screen until told to remove it.

class QSplashScreen;

namespace splash {

void preserve(QSplashScreen* screen);  // takes ownership
void remove();
bool isShown();

}  // namespace splash
