// Workbooks of every kind on arbitrary bytes: opening and reading every sheet must end in
// rows or a failure text (no crash, no hang, no sanitizer report), and every sheet read
// must be a rectangle within the cell cap.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "core/import/readers/workbook.h"

namespace import = quillmark::core::import;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Legacy XLS is read by FreeXL in a child process: a fault of the library there ends
  // only the child, and this side must still get rows or a failure text.
  // Small caps keep each run quick; the full caps only scale the same checks.
  import::WorkbookLimits limits;
  limits.unpacked_bytes = 64 * 1024 * 1024;
  limits.sheet_cells = 1'000'000;
  auto book = import::open_workbook(std::as_bytes(std::span(data, size)), limits);
  if (!book) return 0;
  std::vector<std::size_t> all;
  for (std::size_t i = 0; i < (*book)->sheet_names().size(); ++i) all.push_back(i);
  auto read = (*book)->read_sheets(all, [&](std::size_t, std::optional<import::SheetRows> rows) {
    if (!rows || rows->empty()) return;
    if (rows->size() * rows->front().size() > limits.sheet_cells) std::abort();
    for (const auto& row : *rows) {
      if (row.size() != rows->front().size()) std::abort();  // rows of one sheet are equally wide
    }
  });
  (void)read;
  return 0;
}
