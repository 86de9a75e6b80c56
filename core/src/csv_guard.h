// Text cells of exported CSV files. A spreadsheet program opening the file runs a cell as
// a formula when it begins with "=", "+", "-", "@", a tab or a carriage return; a leading
// apostrophe makes it read the cell as plain text instead.
#pragma once

#include <string>
#include <string_view>

namespace quillmark::core {

// The cell as it goes into the file before CSV quoting: an apostrophe in front when the
// first character is one of tab, carriage return, "+", "-", "=" or "@"; the text unchanged
// otherwise (an empty text stays empty). Only the first character is looked at.
std::string guard_csv_cell(std::string_view cell);

}  // namespace quillmark::core
