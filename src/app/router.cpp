/*
 * Keeps a stack of screens in which names_ and the widget pages run in parallel, the last of each
 * being the visible route. Every push builds its screen first and changes the stack only if that
 * succeeds, so an unknown name leaves the current screens alone.
 */
#include "app/router.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcRouter, "brimvale.router")

Router::Router(QWidget* parent) : QStackedWidget(parent) {}

void Router::setRoute(const QString& name, Builder builder) { builders_[name] = std::move(builder); }

void Router::setInitialRoute(const QString& name) { pushNamedAndRemoveAll(name); }

// The search starts at the parent, so passing a Router finds the one enclosing it, if there is
// one.
Router* Router::of(const QWidget* widget) {
  for (auto* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget())
    if (auto* router = qobject_cast<Router*>(w)) return router;
  return nullptr;
}

QWidget* Router::build(const QString& name, const QVariantMap& arguments) {
  const auto it = builders_.find(name);
  if (it == builders_.end()) {
    // There is no handler for unknown routes; staying put is the safe answer.
    qCWarning(lcRouter) << "no route named" << name;
    return nullptr;
  }
  return it->second(arguments);
}

void Router::removeTop() {
  if (names_.isEmpty()) return;
  QWidget* top = widget(count() - 1);
  removeWidget(top);
  // Deletion waits for the event loop because the call may come from a handler inside this very
  // screen.
  top->deleteLater();
  names_.removeLast();
}

void Router::pushNamed(const QString& name, const QVariantMap& arguments) {
  QWidget* screen = build(name, arguments);
  if (!screen) return;
  addWidget(screen);
  names_ << name;
  setCurrentWidget(screen);
  Q_EMIT routeChanged(name);
}

void Router::pushReplacementNamed(const QString& name, const QVariantMap& arguments) {
  QWidget* screen = build(name, arguments);
  if (!screen) return;
  removeTop();
  addWidget(screen);
  names_ << name;
  setCurrentWidget(screen);
  Q_EMIT routeChanged(name);
}

void Router::pushNamedAndRemoveAll(const QString& name, const QVariantMap& arguments) {
  QWidget* screen = build(name, arguments);
  if (!screen) return;
  while (!names_.isEmpty()) removeTop();
  addWidget(screen);
  names_ << name;
  setCurrentWidget(screen);
  Q_EMIT routeChanged(name);
}

void Router::pop() {
  // The bottom route stays: with a, b, c, two pops leave a and a third does nothing.
  if (names_.size() <= 1) return;
  removeTop();
  setCurrentIndex(count() - 1);
  Q_EMIT routeChanged(currentRoute());
}
