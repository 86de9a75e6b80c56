#include "core/memory.h"

#include <malloc.h>

#include <mutex>

namespace quillmark::core {

void keep_freed_memory() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Blocks of any size come from the heap, where a freed one is reused; without a
    // mapping of its own a large block is not handed back to the system when freed.
    mallopt(M_MMAP_MAX, 0);
    // Free memory at the top of the heap is given back only beyond 1 GiB.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
  });
}

}  // namespace quillmark::core
