#pragma once
// The text a repository's failure shows, as the screens render it, or "no failure".

#include "infrastructure/services/error_text.h"
#include "support/qt_wait.h"

#include <string>

namespace test_support {

template <typename T>
std::string failureOf(QCoro::Task<T>&& task) {
  try {
    await(std::move(task));
  } catch (...) {
    return errorText(std::current_exception()).toStdString();
  }
  return "no failure";
}

}  // namespace test_support
