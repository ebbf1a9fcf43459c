#include "infrastructure/core/two_threads.h"

#include <algorithm>
#include <exception>
#include <numeric>
#include <thread>

namespace two_threads {

void share(const std::vector<std::size_t>& work, const std::function<void(std::size_t)>& run) {
  std::vector<std::size_t> order(work.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return work[a] > work[b]; });
  std::vector<std::size_t> ours, helpers;
  std::size_t oursWork = 0, helpersWork = 0;
  for (const std::size_t i : order) {
    const bool toUs = oursWork <= helpersWork;
    (toUs ? ours : helpers).push_back(i);
    (toUs ? oursWork : helpersWork) += work[i];
  }
  std::exception_ptr helperFailure;
  std::thread helper([&] {
    try {
      for (const std::size_t i : helpers) run(i);
    } catch (...) {
      helperFailure = std::current_exception();
    }
  });
  try {
    for (const std::size_t i : ours) run(i);
  } catch (...) {
    helper.join();
    throw;
  }
  helper.join();
  if (helperFailure) std::rethrow_exception(helperFailure);
}

}  // namespace two_threads
