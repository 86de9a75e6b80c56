// Asking for a trade's members ahead of their reads. The trades lie about 1.2 KB apart, so a
// loop over a list of them waits on memory at nearly every member it reads; asking for the
// members of a trade some places ahead lets those reads overlap the work on this one.
#pragma once

namespace quillmark::core::metrics {

// Asks for the cache line holding `p`. Written as the instruction itself: GCC drops
// __builtin_prefetch of a record's members in loops like these.
inline void ask_for_line(const void* p) {
#if defined(__x86_64__)
  asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(p)));
#else
  __builtin_prefetch(p);
#endif
}

// Asks for the line at the start of each member.
template <class... Members>
inline void ask_for_members(const Members&... members) {
  (ask_for_line(&members), ...);
}

}  // namespace quillmark::core::metrics
