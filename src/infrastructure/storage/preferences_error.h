#pragma once
// A write of the preferences that could not be persisted. The text never contains a secret value.

#include <stdexcept>

class PreferencesError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
