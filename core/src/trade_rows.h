// Walking the stored trades one at a time, for a caller that looks at each trade once and
// need not hold the whole list (core/model.h reads the list itself).
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace quillmark::core {

class Database;
class Statement;
struct Trade;

// Every stored trade, read as read_trade_rows reads it but handed to `visit` one at a time,
// in row index order, with the statement still on the trade's row (row_index, then the 45
// columns in column-table order). The record is reused for the next row. The first error,
// the read's or the one `visit` returns, ends the walk.
Status for_each_trade_row(Database& db, const std::function<Status(const Statement&, Trade&)>& visit);

// Stored trades read as read_trade_rows reads them, in row index order: at least every
// trade whose ticket (when not empty) `by_ticket` takes or whose entry time and date
// `by_time` takes, each cell given as the full read gives it. The two cells are read from
// the table's indexes and only the rows picked are read whole. A row whose cell there is
// not a text may come back too. Fails as read_trade_rows does for the rows it reads.
Result<std::vector<Trade>> read_trade_rows_if(Database& db, const std::function<bool(std::string_view)>& by_ticket,
                                              const std::function<bool(std::string_view, std::string_view)>& by_time);

}  // namespace quillmark::core
