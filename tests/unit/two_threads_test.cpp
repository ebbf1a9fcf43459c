// Pieces of one job shared by two threads: each piece runs once, each thread keeps to its own
// state, and a piece that throws stops the rest and reaches the caller.

#include "infrastructure/core/two_threads.h"

#include <atomic>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>
#include <vector>

TEST(TwoThreads, EveryPieceRunsOnceOnOneOfTwoThreads) {
  for (const std::size_t count : {0u, 1u, 2u, 7u, 1000u}) {
    std::vector<std::atomic<int>> runs(count);
    std::vector<std::thread::id> owner(2);
    std::atomic<bool> sameThreadTwoIndexes{false};
    two_threads::take(count, [&](std::size_t thread, std::size_t i) {
      ASSERT_LT(thread, 2u);
      // One index is one thread: per-thread state needs no lock.
      if (owner[thread] == std::thread::id()) owner[thread] = std::this_thread::get_id();
      else if (owner[thread] != std::this_thread::get_id()) sameThreadTwoIndexes = true;
      ++runs[i];
    });
    for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(runs[i], 1) << "piece " << i << " of " << count;
    EXPECT_FALSE(sameThreadTwoIndexes);
    // Thread 0 is the caller (when it took a piece at all: the helper may take them all).
    if (owner[0] != std::thread::id()) EXPECT_EQ(owner[0], std::this_thread::get_id());
  }
}

TEST(TwoThreads, AFailureStopsThePiecesNotYetStartedAndIsRethrown) {
  std::atomic<std::size_t> started{0};
  EXPECT_THROW(two_threads::take(10000,
                                 [&](std::size_t, std::size_t i) {
                                   ++started;
                                   if (i == 3) throw std::runtime_error("piece 3");
                                 }),
               std::runtime_error);
  EXPECT_LT(started.load(), 10000u);
}

TEST(TwoThreads, ShareRunsEveryPieceWhateverItsWeight) {
  const std::vector<std::size_t> work = {5, 0, 100, 3, 3, 42};
  std::vector<std::atomic<int>> runs(work.size());
  two_threads::share(work, [&](std::size_t i) { ++runs[i]; });
  for (std::size_t i = 0; i < work.size(); ++i) EXPECT_EQ(runs[i], 1) << i;
}
