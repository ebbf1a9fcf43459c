#pragma once
// The user-facing message of a failed account request.

#include <QString>

struct Failure {
  QString message;
};
