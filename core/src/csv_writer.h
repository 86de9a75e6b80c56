// Writes records as CSV text: comma-delimited, a field quoted only when it holds a comma,
// a double quote or a line break, quotes inside doubled, each record ended by one line feed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillmark::core {

void append_csv_record(std::string& out, const std::vector<std::string>& fields);

// One field of a record, quoted as above; the caller writes the commas and the line feed.
void append_csv_field(std::string& out, std::string_view field);

}  // namespace quillmark::core
