// Walking the stored trades one at a time, for a caller that looks at each trade once and
// need not hold the whole list (core/model.h reads the list itself).
#pragma once

#include <functional>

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

}  // namespace quillmark::core
