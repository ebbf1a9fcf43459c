#pragma once
// Kinds of request failure and the message shown for each.

#include "domain/entities/failure.h"

enum class FailureKind {
  forbidden,
  unauthorised,
  notFound,
  connectTimeout,
  connectionError,
  cancel,
  receiveTimeout,
  sendTimeout,
  defaultError,
};

Failure getFailure(FailureKind kind);
