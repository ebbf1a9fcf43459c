#pragma once
// How the C library's allocator treats freed memory. Reloading the servers feed builds tens of
// megabytes of rows and throws the previous ones away; by default the allocator hands such
// memory back to the system and takes it again on the next reload, and on some machines each
// page taken costs more than reading the reply. Call once, before the first allocations that
// matter.

// Keeps freed memory in the process for the next reload instead of returning it at once. The
// process keeps about its peak use; memory beyond that still goes back.
void keepFreedMemoryForReuse();
