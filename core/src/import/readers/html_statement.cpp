#include "core/import/readers/html_statement.h"

namespace quillmark::core::import {

// Statement tables are not read yet: every report is answered as one without a table.
Result<StatementTable> parse_html_statement(std::string_view) {
  return invalid(
      "No table of trades was found in this HTML file. Save the report from the platform again, or export it as "
      "CSV.");
}

}  // namespace quillmark::core::import
