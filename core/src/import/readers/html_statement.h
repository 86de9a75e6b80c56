// Account statements saved by trading platforms as HTML reports: the table of trades
// among the report's sections, as a header and data rows.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace quillmark::core::import {

// The chosen table. Every data row has as many cells as the header. A statement at the
// size limit holds millions of cells, so the rows are kept as one text with the end of
// each cell rather than as a string per cell.
class StatementTable {
 public:
  std::vector<std::string> header;

  std::size_t row_count() const { return header.empty() ? 0 : cell_count_ / header.size(); }
  std::string_view cell(std::size_t row, std::size_t column) const;
  std::vector<std::string> row(std::size_t row) const;

 private:
  friend Result<StatementTable> parse_html_statement(std::string_view report);
  std::string text_;               // cell texts one after another
  std::vector<std::size_t> ends_;  // end of every cell in text_
  std::size_t first_cell_ = 0;     // the table's first cell among them
  std::size_t cell_count_ = 0;
};

// The table of trades of a report's text: the rows of the table under a "History"
// section with a closing direction, else of the "Positions" section, else of the table
// whose header the import's column aliases know best (more rows, then the later one,
// among equals), with the short titles of deals and positions renamed to the names the
// aliases know ("Open Time", "Ticket", "Gross P&L", ...). Reads tags with plain text
// searches, in linear time however broken the markup. Fails with the validation error
// "No table of trades was found in this HTML file. Save the report from the platform
// again, or export it as CSV.".
Result<StatementTable> parse_html_statement(std::string_view report);

}  // namespace quillmark::core::import
