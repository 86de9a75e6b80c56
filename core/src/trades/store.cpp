/*
 * Builds one UPDATE from the trade column table and binds a trade's values to it by position, so
 * the statement and the values must keep the same column order.
 */
#include "core/trades/store.h"

#include "core/model.h"
#include "core/sql.h"

namespace quillmark::core {

namespace {

const std::string& update_sql() {
  static const std::string sql = [] {
    std::string set;
    for (const auto& c : kTradeColumns) {
      if (!set.empty()) set += ',';
      set += c.column;
      set += "=?";
    }
    return "UPDATE trades SET " + set + " WHERE row_index=?";
  }();
  return sql;
}

}  // namespace

Status update_trade(Database& db, const Trade& trade) {
  auto values = trade_column_values(trade);
  if (!values) return fail(values.error());
  auto stmt = db.prepare(update_sql());
  if (!stmt) return fail(stmt.error());
  int index = 0;
  for (const auto& v : *values)
    if (auto b = bind_sql_value(*stmt, ++index, v); !b) return b;
  // The row number takes the last placeholder, after the SET values, because the WHERE clause ends
  // the statement.
  if (auto b = stmt->bind_int64(++index, trade.row_index); !b) return b;
  auto done = stmt->step();
  if (!done) return fail(done.error());
  return {};
}

}  // namespace quillmark::core
