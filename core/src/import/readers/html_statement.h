// Account statements saved by trading platforms as HTML reports: the table of trades
// among the report's sections, as a header and data rows.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace quillmark::core::import {

struct StatementTable {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
};

// The table of trades of a report's text, or the validation error "No table of trades was
// found in this HTML file. Save the report from the platform again, or export it as CSV.".
Result<StatementTable> parse_html_statement(std::string_view report);

}  // namespace quillmark::core::import
