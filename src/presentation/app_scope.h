#pragma once
// What the root of the window publishes to every screen below it: the long-lived state holders.
// Screens find it by walking up from themselves, without knowing the root that provides it.

class AuthScreenBloc;
class ThemeBloc;
class QWidget;

class AppScope {
 public:
  virtual ~AppScope() = default;
  virtual ThemeBloc& themeBloc() const = 0;
  // Built at its first lookup and kept for the life of the root.
  virtual AuthScreenBloc& authScreenBloc() = 0;

  // The scope above `widget` (or `widget` itself), or nullptr.
  static AppScope* of(const QWidget* widget);
};
