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

// Asks for the cache lines holding the given members of a record (their first and last
// bytes) ahead of their reads, for loops over records that lie far apart in memory (the
// trades, about 1.2 KB each): a record some places ahead is asked for while this one is
// worked on.
template <class... Members>
inline void prefetch_members(const Members&... members) {
  (__builtin_prefetch(&members), ...);
  (__builtin_prefetch(reinterpret_cast<const char*>(&members) + sizeof(Members) - 1), ...);
}

}  // namespace quillmark::core
