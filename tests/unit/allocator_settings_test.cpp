// Freed memory stays in the process for the next reload: blocks of a megabyte come from the heap,
// and freeing them does not hand the heap back to the system.

#include "infrastructure/core/allocator_settings.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

TEST(AllocatorSettings, FreedBlocksStayInTheProcess) {
#if !defined(__GLIBC__)
  GTEST_SKIP() << "only the GNU C library's allocator is set";
#elif defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator stands in for the C library's";
#else
  keepFreedMemoryForReuse();
  constexpr std::size_t kBlock = std::size_t(1) << 20;
  constexpr int kBlocks = 48;
  const std::size_t heapBefore = mallinfo2().arena;
  std::vector<void*> blocks;
  for (int i = 0; i < kBlocks; ++i) {
    void* block = std::malloc(kBlock);
    ASSERT_NE(block, nullptr);
    // Kept from being optimised away.
    asm volatile("" : : "r"(block) : "memory");
    blocks.push_back(block);
  }
  // Taken from the heap, not each from a mapping of its own.
  EXPECT_GE(mallinfo2().arena, heapBefore + (kBlocks - 4) * kBlock);
  for (void* block : blocks) std::free(block);
  // Still held once freed: the next reload takes pages already in memory.
  EXPECT_GE(mallinfo2().arena, heapBefore + (kBlocks - 4) * kBlock);
#endif
}
