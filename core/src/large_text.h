// Room for a large reply text (the dashboard's payload runs to a hundred megabytes and
// more for a long trading history). Touching that much fresh memory page by page costs
// more than writing it, above all in a virtual machine, so the room is taken at once and
// the kernel is asked to back it with large pages where it can.
#pragma once

#include <cstddef>
#include <string>

namespace quillmark::core {

// Reserves at least `bytes` of capacity in `text` (keeping its contents). For a reservation
// of several megabytes it also asks the system for transparent huge pages over the new room;
// where that is not offered the request is ignored. Never fails beyond std::string's own
// allocation failure.
void reserve_large_text(std::string& text, std::size_t bytes);

}  // namespace quillmark::core
