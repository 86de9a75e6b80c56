/*
 * Appends one CSV record to the caller's string, quoting a field only when it holds a comma, quote
 * or line break: a"b becomes "a""b".
 */
#include "core/import/readers/csv_writer.h"

namespace quillmark::core::import {

void append_csv_record(std::string& out, const std::vector<std::string>& fields) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += ',';
    const std::string& f = fields[i];
    if (f.find_first_of(",\"\r\n") == std::string::npos) {
      out += f;
      continue;
    }
    out += '"';
    for (char c : f) {
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }
  out += '\n';
}

}  // namespace quillmark::core::import
