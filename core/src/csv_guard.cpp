#include "core/csv_guard.h"

namespace quillmark::core {

std::string guard_csv_cell(std::string_view cell) {
  // Every starter is ASCII, and a multi-byte character never begins with an ASCII byte,
  // so the first byte decides.
  if (cell.empty()) return {};
  switch (cell.front()) {
    case '\t':
    case '\r':
    case '+':
    case '-':
    case '=':
    case '@':
      return "'" + std::string(cell);
    default:
      return std::string(cell);
  }
}

}  // namespace quillmark::core
