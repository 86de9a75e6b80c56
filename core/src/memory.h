// How the process keeps the memory it frees. The trade list is built afresh for every
// dashboard, list and figure (about 100 MB at 100,000 trades). By default the C library
// hands such a block back to the system when it is freed, and the next list then touches
// fresh pages, which on virtual machines costs more than reading the trades themselves.
// Kept for reuse instead, the next list is built in memory the process already holds.
#pragma once

namespace quillmark::core {

// From the first call on, freed memory stays with the process for reuse, large blocks
// included: no block is served by a mapping of its own, and the heap is not trimmed until
// a very large part of it is free. The process's peak use therefore stays in use. Safe to
// call from any thread, any number of times.
void keep_freed_memory();

// Asks for the cache line holding `p` ahead of its read. Written as the instruction itself
// on x86-64: GCC drops __builtin_prefetch of a record's members in loops over records.
inline void prefetch_line(const void* p) {
#if defined(__x86_64__)
  asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(p)));
#else
  __builtin_prefetch(p);
#endif
}

// Asks for the cache lines at the start of the given members of a record ahead of their
// reads, for loops over records that lie far apart in memory (the trades, about 1.2 KB
// each): the members of a record some places ahead are asked for while this one is worked
// on, so that their reads overlap the work rather than wait on memory one by one.
template <class... Members>
inline void prefetch_members(const Members&... members) {
  (prefetch_line(&members), ...);
}

}  // namespace quillmark::core
