// The CSV import on arbitrary text: the table reader and the whole reading of a file
// (broker recognition, the column mapping, dates, numbers, every broker reader) must end
// in rows or a validation failure, never a crash, a hang or a sanitizer report. The table
// keeps its own promises: rows numbered upwards from 2, and a mapping key that is a JSON
// array of the headers. Every text reaching the import is valid UTF-8 (decoded from the
// upload, or a JSON string), so the bytes are made so first. A table whose cells view the
// text is the table a copy gives.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/db.h"
#include "core/import/csv_table.h"
#include "core/import/reading.h"
#include "core/json.h"
#include "core/text.h"

namespace core = quillmark::core;
namespace import = quillmark::core::import;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static core::Database db = [] {
    auto opened = core::open_database(":memory:");
    if (!opened) std::abort();
    return std::move(*opened);
  }();
  std::string text(reinterpret_cast<const char*>(data), size);
  if (auto valid = core::text::replace_invalid_utf8(text)) text = std::move(*valid);
  auto read = import::read_import_table(text);
  if (read) {
    std::uint64_t last = 1;
    for (const auto& row : read->table.rows) {
      if (row.number <= last) std::abort();
      last = row.number;
    }
    auto key = core::json::parse(import::mapping_key(read->table.headers));
    if (!key || !key->is_array() || key->as_array().size() != read->table.headers.size()) std::abort();
  }
  // Cells that view the text give the very table a copy gives.
  auto viewed = import::read_import_table(text, true);
  if (read.has_value() != viewed.has_value()) std::abort();
  if (read && (!(viewed->table == read->table) || viewed->delimiter != read->delimiter ||
               viewed->rows_left_out != read->rows_left_out))
    std::abort();
  auto reading = import::read_import(db, text, nullptr);
  (void)reading;
  return 0;
}
