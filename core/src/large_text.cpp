#include "core/large_text.h"

#include <sys/mman.h>

#include <cstdint>

namespace quillmark::core {

namespace {

constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;

}  // namespace

void advise_large_block(const void* data, std::size_t bytes) {
  if (bytes < 4 * kHugePage) return;
  // Only whole huge pages inside the block; the advice is a hint, so its result is not
  // checked (a kernel without transparent huge pages answers EINVAL and nothing changes).
  auto begin = reinterpret_cast<std::uintptr_t>(data);
  std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  std::uintptr_t last = (begin + bytes) & ~(kHugePage - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

void reserve_large_text(std::string& text, std::size_t bytes) {
  if (bytes <= text.capacity()) return;
  text.reserve(bytes);
  advise_large_block(text.data(), text.capacity());
}

}  // namespace quillmark::core
