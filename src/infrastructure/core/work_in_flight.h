#pragma once
// Counts asynchronous work that will resume into repositories later: requests in flight and
// steps running on worker threads. Everything lives for the whole run in the program; a test
// that tears the program down waits for the count to reach zero first.

namespace work_in_flight {

int count();

// Held for as long as the work runs; the user-interface thread is the only one that counts.
class Token {
 public:
  Token();
  ~Token();
  Token(const Token&) = delete;
  Token& operator=(const Token&) = delete;
};

}  // namespace work_in_flight
