#pragma once
// The fields of a dialog's form, by name. Each field gives and takes its value (a text, a
// boolean or null, as a template keeps it), checks itself and shows its own message. Sections of
// fields add theirs while they are shown, so a dialog reads and sets every value by name
// without knowing the widgets.

#include <QString>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <vector>

class FormField {
 public:
  virtual ~FormField() = default;
  virtual QString name() const = 0;
  // Null when the field holds nothing.
  virtual boost::json::value value() const = 0;
  // As if the person had entered it: the field shows it and its change handling runs. A value
  // of another kind than the field holds empties it.
  virtual void setValue(const boost::json::value& value) = 0;
  // Shows the field's message, if any; false when its value is not accepted.
  virtual bool validate() = 0;
};

class Form {
 public:
  // A field of the same name as one held replaces it.
  void add(FormField* field);
  void remove(FormField* field);
  FormField* field(const QString& name) const;
  // Checks every field, each showing its message; true when all are accepted.
  bool validate();
  // The values by name, in the order the fields were added.
  boost::json::object values() const;

 private:
  std::vector<FormField*> fields_;
};
