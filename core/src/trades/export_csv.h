// The journal's own CSV export of saved trades: UTF-8 with a byte order mark, a header row
// and one row per trade in 31 fixed columns, readable by spreadsheet programs. Every text
// cell is guarded against being run as a formula, since any of them can carry text that
// came from a broker's file.
#pragma once

#include <string>
#include <vector>

#include "core/trade.h"

namespace quillmark::core {

// The header texts of the export, in column order ("Trade ID" .. "Risk Followed").
const std::vector<std::string>& trade_export_headers();

// The whole file: EF BB BF, the header record, then one record per trade in the given
// order; every record ends with a line feed. Numbers are written in the shortest plain
// decimal form that reads back to the same value (3, 0.5, -12.25, 0.0000001), an absent
// one as an empty cell; risk followed as "Yes", "No" or empty.
std::string trades_csv(const std::vector<Trade>& trades);

}  // namespace quillmark::core
