/*
 * Keeps one plain, unlocked counter equal to the number of living tokens.
 */
#include "infrastructure/core/work_in_flight.h"

namespace work_in_flight {

namespace {
int running = 0;
}

int count() { return running; }
Token::Token() { ++running; }
Token::~Token() { --running; }

}  // namespace work_in_flight
