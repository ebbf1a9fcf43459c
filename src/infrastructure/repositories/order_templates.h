#pragma once
// Saved setups of the order creation dialog, by name, under the preference key "templates": one
// JSON text per template, {"name": …, "data": {field: value, …, "ports": […]}}. The passwords
// and tokens of a template never reach the preferences file: they are kept in the keyring, one
// item for all templates, and put back when the templates are read. A template that already
// holds them in clear text is read as it is.

#include <QString>
#include <QStringList>
#include <boost/json/object.hpp>
#include <qcoro/qcorotask.h>
#include <vector>

class PreferencesStore;

class OrderTemplates {
 public:
  explicit OrderTemplates(PreferencesStore& store);

  // The form fields whose values are secrets.
  static const QStringList& secretFields();

  // The stored templates in order, their secrets put back; an element that is not a JSON object
  // with a text "name" is left out (and left as it is in the store).
  std::vector<boost::json::object> load() const;
  // Replaces the first template of that name in place, or appends one. Throws PreferencesError
  // when the list cannot be stored.
  QCoro::Task<void> save(QString name, boost::json::object data);
  // Removes the first template of that name and its secrets; another name changes nothing.
  QCoro::Task<void> remove(QString name);

 private:
  struct Stored;
  Stored read() const;
  static Stored read(const QStringList& elements);
  QCoro::Task<void> write(const Stored& stored);
  PreferencesStore& store_;
};
