#pragma once
// A request that the demo marketplace refuses with an HTTP status and a readable message.

#include <stdexcept>
#include <string>

namespace sim {

class HttpError : public std::runtime_error {
 public:
  HttpError(int status, const std::string& message) : std::runtime_error(message), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

}  // namespace sim
