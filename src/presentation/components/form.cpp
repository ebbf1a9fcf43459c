/*
 * Keeps form fields in the order they were added, one per name, and validates or collects them
 * together.
 */
#include "presentation/components/form.h"

#include <algorithm>

void Form::add(FormField* field) {
  const QString name = field->name();
  const auto held = std::find_if(fields_.begin(), fields_.end(), [&](FormField* f) { return f->name() == name; });
  // A field with a name already held takes over that position, so the order stays the same.
  if (held != fields_.end()) *held = field;
  else fields_.push_back(field);
}

// Matches by pointer, not name: removing a field that was already replaced leaves its successor in
// place.
void Form::remove(FormField* field) { fields_.erase(std::remove(fields_.begin(), fields_.end(), field), fields_.end()); }

FormField* Form::field(const QString& name) const {
  const auto held = std::find_if(fields_.begin(), fields_.end(), [&](FormField* f) { return f->name() == name; });
  return held == fields_.end() ? nullptr : *held;
}

bool Form::validate() {
  bool valid = true;
  for (FormField* field : fields_) valid = field->validate() && valid;  // every field shows its message
  return valid;
}

boost::json::object Form::values() const {
  boost::json::object out;
  for (const FormField* field : fields_) out[field->name().toStdString()] = field->value();
  return out;
}
