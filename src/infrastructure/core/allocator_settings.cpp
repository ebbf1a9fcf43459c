#include "infrastructure/core/allocator_settings.h"

// Any C library header says which C library this is; without one __GLIBC__ is not yet defined
// and the settings below would silently compile to nothing.
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void keepFreedMemoryForReuse() {
#if defined(__GLIBC__)
  // Blocks up to 32 MB (the largest the allocator takes from its heaps) come from the heap
  // rather than a mapping of their own, and the heap is only trimmed past 256 MB of free
  // space at its top. Fixed values also stop the allocator from re-tuning itself as it goes.
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
#endif
}
