/*
 * Keeps a stack of screens and, beside it, the list of their route names, where the last widget
 * and the last name belong to the same screen. The push calls all end in show() and differ only in
 * how many top routes it drops, while pop() uncovers the screen below. A route's builder must be
 * set before the route is opened.
 */
#include "presentation/navigation/router.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcRouter, "brimvale.router")

Router::Router(QWidget* parent) : QStackedWidget(parent) {}

void Router::setRoute(const QString& name, Builder builder) { builders_[name] = std::move(builder); }

void Router::setInitialRoute(const QString& name) { pushNamedAndRemoveAll(name); }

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
  // removeWidget() does not delete the screen, and deleteLater() waits for the event loop, so a
  // screen may navigate away from inside its own slot.
  top->deleteLater();
  names_.removeLast();
}

void Router::show(const QString& name, const QVariantMap& arguments, int removeFromTop) {
  QWidget* screen = build(name, arguments);
  if (!screen) return;
  // With A, B, C open, a count of 1 drops C and leaves A, B, new.
  for (int i = 0; i < removeFromTop && !names_.isEmpty(); ++i) removeTop();
  addWidget(screen);
  names_ << name;
  setCurrentWidget(screen);
  Q_EMIT routeChanged(name);
}

void Router::pushNamed(const QString& name, const QVariantMap& arguments) { show(name, arguments, 0); }

void Router::pushReplacementNamed(const QString& name, const QVariantMap& arguments) { show(name, arguments, 1); }

void Router::pushNamedAndRemoveAll(const QString& name, const QVariantMap& arguments) {
  show(name, arguments, static_cast<int>(names_.size()));
}

void Router::pop() {
  // The last route stays, so the window is never left without a screen.
  if (names_.size() <= 1) return;
  removeTop();
  setCurrentIndex(count() - 1);
  Q_EMIT routeChanged(currentRoute());
}
