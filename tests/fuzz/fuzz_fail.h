#pragma once
// A broken invariant in a fuzz target: say which, then stop so libFuzzer keeps the input.

#include <cstdio>
#include <cstdlib>

namespace fuzz_fail {

[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

}  // namespace fuzz_fail
