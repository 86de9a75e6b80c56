// Room for a large reply text (the dashboard's payload runs to a hundred megabytes and
// more for a long trading history). Touching that much fresh memory page by page costs
// more than writing it, above all in a virtual machine, so the room is taken at once and
// the kernel is asked to back it with large pages where it can.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace quillmark::core {

// Reserves at least `bytes` of capacity in `text` (keeping its contents). For a reservation
// of several megabytes it also asks the system for transparent huge pages over the new room;
// where that is not offered the request is ignored. Never fails beyond std::string's own
// allocation failure.
void reserve_large_text(std::string& text, std::size_t bytes);

// The same request for any block of memory not yet written: transparent huge pages over
// the whole large pages inside [data, data + bytes) when the block runs to several
// megabytes. A hint only; nothing changes where it is not offered.
void advise_large_block(const void* data, std::size_t bytes);

// Reserves room for at least `count` records in `records`, with the same request over a
// large new room. Call it before the records are written: the pages are taken as they
// are first touched.
template <class T>
void reserve_large(std::vector<T>& records, std::size_t count) {
  if (count <= records.capacity()) return;
  records.reserve(count);
  advise_large_block(records.data(), records.capacity() * sizeof(T));
}

}  // namespace quillmark::core
