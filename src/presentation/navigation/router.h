#pragma once
// Named routes with arguments over a stack of screens; the top screen is shown.

#include <QStackedWidget>
#include <QVariantMap>
#include <functional>
#include <map>

class Router : public QStackedWidget {
  Q_OBJECT
 public:
  using Builder = std::function<QWidget*(const QVariantMap& arguments)>;

  explicit Router(QWidget* parent = nullptr);
  void setRoute(const QString& name, Builder builder);
  void setInitialRoute(const QString& name);

  // The router that shows `widget`, or nullptr.
  static Router* of(const QWidget* widget);

  void pushNamed(const QString& name, const QVariantMap& arguments = {});
  void pushReplacementNamed(const QString& name, const QVariantMap& arguments = {});
  // Opens `name` and removes every other route.
  void pushNamedAndRemoveAll(const QString& name, const QVariantMap& arguments = {});
  void pop();

  QString currentRoute() const { return names_.isEmpty() ? QString() : names_.last(); }
  QStringList routeStack() const { return names_; }

 Q_SIGNALS:
  void routeChanged(const QString& name);

 private:
  QWidget* build(const QString& name, const QVariantMap& arguments);
  // Builds the screen first, so an unknown route changes nothing; then drops the top routes.
  void show(const QString& name, const QVariantMap& arguments, int removeFromTop);
  void removeTop();

  std::map<QString, Builder> builders_;
  QStringList names_;
};
