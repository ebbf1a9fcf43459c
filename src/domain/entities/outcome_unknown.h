#pragma once
// A request that changes state (an order, a bid, a lease, a cancel) failed after it may have
// reached the marketplace: it may have acted. Only reading the state again tells; until then the
// outcome is neither success nor refusal.

#include "domain/entities/app_exception.h"

class OutcomeUnknown : public AppException {
 public:
  using AppException::AppException;
};
