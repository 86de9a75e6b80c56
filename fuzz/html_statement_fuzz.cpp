// HTML statements on arbitrary text: reading must end in a table or the no-table message
// (no crash, no hang, no sanitizer report), and every cell of the table must be text as
// the reader promises it: no space at either end and never two spaces in a row.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/import/readers/html_statement.h"

namespace import = quillmark::core::import;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view report(reinterpret_cast<const char*>(data), size);
  auto table = import::parse_html_statement(report);
  if (!table) return 0;
  if (table->header.size() < 3 || table->row_count() == 0) std::abort();
  for (std::size_t r = 0; r < table->row_count(); ++r) {
    for (std::size_t c = 0; c < table->header.size(); ++c) {
      std::string_view cell = table->cell(r, c);
      if (cell.empty()) continue;
      if (cell.front() == ' ' || cell.back() == ' ' || cell.find("  ") != std::string_view::npos) std::abort();
    }
  }
  return 0;
}
