// Writes records as CSV text: comma-delimited, a field quoted only when it holds a comma,
// a double quote or a line break, quotes inside doubled, each record ended by one line feed.
#pragma once

#include <string>
#include <vector>

namespace quillmark::core::import {

void append_csv_record(std::string& out, const std::vector<std::string>& fields);

}  // namespace quillmark::core::import
