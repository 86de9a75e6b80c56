// The trade model: the trade column table that maps each field of the Trade record
// (core/trade.h) to its SQL column, the trade's JSON form, and storing and reading the
// trades table. Every read, write and merge of trades goes through here,
// so every screen and figure starts from the same records.
#pragma once

#include <boost/json/fwd.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "core/trade.h"

namespace quillmark::core {

class Database;
class Statement;

// How a column's SQL value relates to the field's JSON value.
enum class ColumnTag { Text, Real, Boolean, Json };
std::string_view column_tag_name(ColumnTag tag);  // "TEXT", "REAL", "BOOLEAN", "JSON"

// One stored field: its JSON key, its column in the trades table and its tag.
struct TradeColumn {
  std::string_view key;
  std::string_view column;
  ColumnTag tag;
};

// The trade column table: the 45 stored fields in the column order of the trades table
// (the record's order, except that tradeId sits twentieth). Every select list, insert and
// update of trades walks it.
inline constexpr std::array<TradeColumn, 45> kTradeColumns{{
    {"date", "date_time", ColumnTag::Text},
    {"symbol", "symbol", ColumnTag::Text},
    {"side", "side", ColumnTag::Text},
    {"qty", "quantity", ColumnTag::Real},
    {"entry", "entry_price", ColumnTag::Real},
    {"exit", "exit_price", ColumnTag::Real},
    {"fees", "fees", ColumnTag::Real},
    {"netPnl", "net_pnl", ColumnTag::Real},
    {"setup", "setup", ColumnTag::Text},
    {"notes", "notes", ColumnTag::Text},
    {"emotionalState", "emotional_state", ColumnTag::Text},
    {"thesis", "thesis", ColumnTag::Text},
    {"entryThesis", "entry_thesis", ColumnTag::Text},
    {"exitThesis", "exit_thesis", ColumnTag::Text},
    {"execution", "execution", ColumnTag::Text},
    {"entryQuality", "entry_quality", ColumnTag::Real},
    {"exitQuality", "exit_quality", ColumnTag::Real},
    {"riskFollowed", "risk_followed", ColumnTag::Boolean},
    {"confluences", "confluences", ColumnTag::Json},
    {"tradeId", "trade_id", ColumnTag::Text},
    {"importBatch", "import_batch", ColumnTag::Text},
    {"account", "account_id", ColumnTag::Text},
    {"entryTime", "entry_time", ColumnTag::Text},
    {"exitTime", "exit_time", ColumnTag::Text},
    {"symbolRaw", "symbol_raw", ColumnTag::Text},
    {"multiplier", "multiplier", ColumnTag::Real},
    {"currency", "currency", ColumnTag::Text},
    {"grossPnl", "gross_pnl", ColumnTag::Real},
    {"commission", "commission", ColumnTag::Real},
    {"swap", "swap", ColumnTag::Real},
    {"ticket", "ticket", ColumnTag::Text},
    {"session", "session", ColumnTag::Text},
    {"flags", "flags", ColumnTag::Json},
    {"pnlSource", "pnl_source", ColumnTag::Text},
    {"fills", "fills", ColumnTag::Json},
    {"screenshot", "screenshot", ColumnTag::Text},
    {"planFollowed", "plan_followed", ColumnTag::Text},
    {"mistakes", "mistakes", ColumnTag::Json},
    {"mindset", "mindset", ColumnTag::Text},
    {"initialStop", "initial_stop", ColumnTag::Real},
    {"target", "target", ColumnTag::Real},
    {"exitReason", "exit_reason", ColumnTag::Text},
    {"context", "context", ColumnTag::Json},
    {"outcomeOverride", "outcome_override", ColumnTag::Text},
    {"setupGrade", "setup_grade", ColumnTag::Text},
}};

// ---- JSON form ----------------------------------------------------------------------

// The 48 keys of a trade's JSON object, always all of them, in the record's order.
// Non-finite numbers are written as null; the breakeven band is never written.
boost::json::object trade_to_json(const Trade& trade);
void write_trade(json::Writer& out, const Trade& trade);  // the same object, streamed
// The members of that object, in the same order, into an object the caller has opened (and
// may extend and then closes). Before each value `replace` (when given) is asked with the
// key just written; when it returns true it has written that key's value itself.
void write_trade_members(json::Writer& out, const Trade& trade,
                         const std::function<bool(std::string_view key)>& replace = {});
std::string trade_to_json_text(const Trade& trade);

// The readable fields in record order: rowIndex .. setupGrade (46).
inline constexpr std::size_t kReadableTradeFields = 46;
// The readable field a key names (position in record order, 0 = rowIndex), taking the
// aliases "id" (tradeId) and "lots" (qty); nothing for a key to ignore (outcome and day
// included).
std::optional<std::size_t> trade_field_index(std::string_view key);

// Reads a trade strictly: every known field must have its own JSON type ("invalid type:
// integer `5`, expected a string"); unknown keys are ignored; a field given twice (a key
// with its alias) fails with "duplicate field `tradeId`"; an array fills the fields by
// position. outcome, day and the band come back absent. Fails with the invalid-data kind.
Result<Trade> trade_from_json(const boost::json::value& v);
// The same from JSON text, where a key repeated in the object is refused too and each
// message ends with " at line {line} column {column}".
Result<Trade> trade_from_json_text(std::string_view text);
// A reader of a JSON array of trades (each read as trade_from_json reads one) for a record
// that holds such a list; each trade read is appended to `out`.
std::unique_ptr<json::RecordVisitor> trade_list_reader(std::vector<Trade>& out);

// Whether a trade keeps the review flag `flag` after the edit `edit` (the object of the
// changed keys) has been laid over it. The flags that a fresh import or edit settles again
// are dropped; "invalid-broker-net" stays unless the edit sets netPnl; others always stay.
bool keep_flag_after_edit(const boost::json::object& edit, std::string_view flag);

// ---- storing -------------------------------------------------------------------------

// One SQL value of a trade row.
using SqlValue = std::variant<std::monostate, std::int64_t, double, std::string>;  // NULL, INTEGER, REAL, TEXT

// The 45 values of the trade's row in column-table order (JSON columns as compact JSON
// text). Fails only with "Unexpected trade field" for an array or object in a plain column.
Result<std::vector<SqlValue>> trade_column_values(const Trade& trade);
// The SQL value of one column, from the trade's JSON object.
Result<SqlValue> trade_sql_value(const boost::json::object& trade_json, const TradeColumn& column);

// Binds one trade column value to parameter `index` (1-based) of the statement.
Status bind_sql_value(Statement& stmt, int index, const SqlValue& value);

// Inserts the trade as a new row; the caller's record is not changed. An empty tradeId is
// replaced by a fresh UUID and a set entryTime also becomes the row's date. Opens no
// transaction and checks nothing: callers run it inside theirs. The new row index is the
// connection's last inserted row id.
Status insert_trade(Database& db, const Trade& trade);

// Inserts many trades by the rules of insert_trade through one prepared statement, its
// values bound without copies and its buffers reused from row to row. Holds the statement
// until dropped; the database must outlive it.
class TradeInserter {
 public:
  explicit TradeInserter(Database& db);
  ~TradeInserter();
  TradeInserter(const TradeInserter&) = delete;
  TradeInserter& operator=(const TradeInserter&) = delete;

  Status insert(const Trade& trade);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// ---- reading -------------------------------------------------------------------------

// Every stored trade as stored, in row index order (outcome, day and band absent). A NULL
// in a text or JSON column reads as the field's default ("", an empty list, null fills).
// Fails on a BLOB cell ("Unexpected database value"), a JSON column that does not parse
// or a value the trade reader refuses (invalid-data kind), or SQLite's failure.
Result<std::vector<Trade>> read_trade_rows(Database& db);

// The stored trade with this row index, read as read_trade_rows reads each row; nothing when
// there is no such row. Fails as read_trade_rows does for that row.
Result<std::optional<Trade>> read_trade_row(Database& db, std::int64_t row_index);

// The trade list every figure starts from: read_trade_rows, then for each trade its
// outcome under the workspace's breakeven rules, its account's breakeven band and its
// trading day (by the setting tradingDayStart). Reads the settings once per call.
Result<std::vector<Trade>> load_trades(Database& db);

}  // namespace quillmark::core
