/*
 * Splits a job between the calling thread and a short-lived helper, both drawing indices from one
 * atomic counter.
 */
#include "infrastructure/core/two_threads.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <numeric>
#include <thread>

namespace two_threads {

void take(std::size_t count, const std::function<void(std::size_t thread, std::size_t i)>& run) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr failures[2];
  auto work = [&](std::size_t thread) {
    try {
      for (std::size_t i; !failed && (i = next++) < count;) run(thread, i);
    } catch (...) {
      // Each thread writes only its own slot, so no lock is needed; the slots are read after the
      // join.
      failures[thread] = std::current_exception();
      failed = true;
    }
  };
  if (count > 1) {
    std::thread helper(work, std::size_t{1});
    work(0);
    helper.join();
  } else {
    work(0);
  }
  for (const auto& failure : failures)
    if (failure) std::rethrow_exception(failure);
}

void share(const std::vector<std::size_t>& work, const std::function<void(std::size_t)>& run) {
  std::vector<std::size_t> order(work.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Sorts indices, not pieces: work {3, 9, 5} gives the order 1, 2, 0. Equal weights keep their
  // original order.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return work[a] > work[b]; });
  take(order.size(), [&](std::size_t, std::size_t k) { run(order[k]); });
}

}  // namespace two_threads
