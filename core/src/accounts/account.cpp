/*
 * Reads and writes the accounts table and answers which account identifiers are known, including
 * those that only trades carry. Most lookups hand each row to a small reader that checks its
 * cells, so a caller gets either the full result or an error. first_account doubles as the
 * template for upsert_account, which copies from it the keys a record lacks, and next_account_name
 * supplies the default name. Nothing here opens a transaction, so a caller that needs a lookup and
 * a write to hold together must bring its own.
 */
#include "core/accounts/account.h"

#include <boost/json.hpp>

#include <algorithm>
#include <set>

#include "core/clock.h"
#include "core/ids.h"
#include "core/json.h"

namespace quillmark::core {

namespace {

// The eleven columns in table order with their record keys; the JSON columns marked.
struct AccountColumn {
  // Has to equal the key used in the defaults of upsert_account, which fetches it from the first
  // account with at() and would throw on a mismatch.
  std::string_view key;
  // True for a cell of JSON text, which is parsed on reading and becomes null instead of "" when
  // the cell is NULL.
  bool json;
};
// The position is the column index: entry i names cell i of the SELECT in first_account, so both
// lists must change together.
constexpr AccountColumn kAccountColumns[] = {
    {"id", false},          {"name", false},           {"broker", false},      {"fileTimezone", false},
    {"dateKind", false},    {"numberFormat", false},   {"defaultCurrency", false}, {"commissions", true},
    {"symbolMappings", true}, {"columnMapping", true}, {"created", false},
};

// Older workspaces hold account rows with NULL columns; one such first row must not stop
// imports, manual trades and account creation for good, so a NULL text reads as empty and
// a NULL JSON column as null. Any other non-text cell is still refused.
Result<boost::json::object> read_account_row(const Statement& row) {
  boost::json::object out;
  // The bound is a literal, so adding a column means raising it along with the key table and the
  // SELECT list.
  for (int i = 0; i < 11; ++i) {
    const auto& column = kAccountColumns[i];
    // Tested before read_text, which would refuse a NULL as it does any other non-text cell.
    if (row.column_is_null(i)) {
      if (column.json) out.emplace(column.key, nullptr);
      else out.emplace(column.key, "");
      continue;
    }
    auto text = row.read_text(i);
    if (!text) return fail(std::move(text.error()));
    if (column.json) {
      auto v = json::parse_text(*text);
      // A text that does not parse costs only this field: it becomes null and the rest of the row
      // is still returned.
      out.emplace(column.key, v ? std::move(*v) : boost::json::value());
    } else {
      out.emplace(column.key, *text);
    }
  }
  return out;
}

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// 32 hexadecimal digits, or the 8-4-4-4-12 hyphenated form.
bool is_bare_uuid(std::string_view s) {
  if (s.size() == 32) return std::ranges::all_of(s, is_hex_digit);
  if (s.size() != 36) return false;
  // The hyphens follow from the group lengths: 8 digits end at index 8, then 8+1+4=13, 13+1+4=18
  // and 18+1+4=23, which leaves 12 digits at 24 to 35.
  for (std::size_t i = 0; i < s.size(); ++i) {
    const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen ? s[i] != '-' : !is_hex_digit(s[i])) return false;
  }
  return true;
}

// A text field as bound: the JSON string, or NULL for any other value.
std::optional<std::string_view> text_field(const boost::json::object& record, std::string_view key) {
  // A missing key and a value of the wrong type are treated alike, so a number under "name" is
  // bound as NULL and not as its digits.
  auto* v = record.if_contains(key);
  if (!v || !v->is_string()) return std::nullopt;
  // The view points into the record, which must therefore stay unchanged until the statement has
  // bound it.
  return std::string_view(v->get_string());
}

}  // namespace

// Strips at most one wrapper and leaves the digits to is_bare_uuid. Wrappers are taken only around
// the hyphenated form: 32 digits in braces have length 34, match no branch and are refused. The
// "urn:uuid:" prefix must be in lower case.
bool reads_as_uuid(std::string_view id) {
  if (id.size() == 38 && id.front() == '{' && id.back() == '}') return is_bare_uuid(id.substr(1, 36));
  if (id.starts_with("urn:uuid:")) {
    id.remove_prefix(9);
    // The length is tested again because is_bare_uuid alone would also accept 32 plain digits
    // behind the prefix.
    return id.size() == 36 && is_bare_uuid(id);
  }
  return is_bare_uuid(id);
}

// Returns an owned string, so the identifier can outlive the row it was read from.
Result<std::string> read_account_id_row(const Statement& row) {
  auto id = row.read_text(0);
  if (!id) return fail(std::move(id.error()));
  return std::string(*id);
}

Result<std::optional<boost::json::object>> first_account(Database& db) {
  auto rows = db.query_list(
      "SELECT account_id,name,broker,file_timezone,date_kind,number_format,default_currency,commissions,"
      "symbol_mappings,column_mapping,created FROM accounts ORDER BY rowid LIMIT 1",
      read_account_row);
  if (!rows) return fail(std::move(rows.error()));
  // An empty table is a success holding no account, which callers must tell apart from a failed
  // query.
  if (rows->empty()) return std::optional<boost::json::object>();
  return std::optional<boost::json::object>(std::move(rows->front()));
}

// A trade whose account_id is NULL matches no argument, because SQL equality with NULL is not
// true.
Result<bool> account_exists(Database& db, std::string_view account_id) {
  return db.query_row(
      "SELECT EXISTS(SELECT 1 FROM accounts WHERE account_id=?1) OR EXISTS(SELECT 1 FROM trades WHERE account_id=?1)",
      [](const Statement& row) { return row.column_int64(0) != 0; }, account_id);
}

Status check_account_known(Database& db, std::string_view account_id) {
  static constexpr std::string_view kNoAccount = "That account no longer exists";
  // Refused before the query, since a trade stored with an empty identifier would otherwise make
  // "" count as known.
  if (account_id.empty() || account_id == "all") return invalid(std::string(kNoAccount));
  auto exists = account_exists(db, account_id);
  if (!exists) return fail(std::move(exists.error()));
  if (!*exists) return invalid(std::string(kNoAccount));
  return {};
}

// The filter runs in SQL, so read_text never meets a NULL zone and an account without a zone is
// simply absent from the map.
Result<std::map<std::string, std::string>> load_account_zones(Database& db) {
  auto rows = db.query_list(
      "SELECT account_id,file_timezone FROM accounts WHERE COALESCE(file_timezone,'')<>''",
      [](const Statement& row) -> Result<std::pair<std::string, std::string>> {
        auto id = row.read_text(0);
        if (!id) return fail(std::move(id.error()));
        auto zone = row.read_text(1);
        if (!zone) return fail(std::move(zone.error()));
        return std::pair{std::string(*id), std::string(*zone)};
      });
  if (!rows) return fail(std::move(rows.error()));
  return std::map<std::string, std::string>(std::make_move_iterator(rows->begin()),
                                            std::make_move_iterator(rows->end()));
}

Result<std::string> next_account_name(Database& db) {
  // SQLite's lower() folds ASCII letters, which is enough because the candidates are plain ASCII.
  // A NULL name becomes "", which no candidate equals.
  auto names = db.query_list("SELECT lower(COALESCE(name,'')) FROM accounts",
                             [](const Statement& row) { return std::string(row.column_text(0)); });
  if (!names) return fail(std::move(names.error()));
  std::set<std::string, std::less<>> taken(names->begin(), names->end());
  // Ends because the set is finite, and fills gaps: with "Account 1" and "ACCOUNT 3" stored, 1 is
  // taken and "Account 2" is returned.
  for (std::uint64_t n = 1;; ++n) {
    std::string name = "Account " + std::to_string(n);
    std::string lower = "account " + std::to_string(n);
    if (!taken.contains(lower)) return name;
  }
}

// An identifier such as "ABC123" gets its empty name without a query; only a UUID leads to
// next_account_name.
Result<std::string> new_account_row_name(Database& db, std::string_view account_id) {
  if (!reads_as_uuid(account_id)) return std::string();
  return next_account_name(db);
}

// Picks the identifier, completes the record, then writes every column at once. The record's own
// "id" is not filled in, so callers must use the returned identifier.
Result<std::string> upsert_account(Database& db, boost::json::object& record) {
  auto first = first_account(db);
  if (!first) return fail(std::move(first.error()));

  std::string id;
  // A record without an id therefore updates the first account instead of adding one; a new UUID
  // is made only when the table is empty.
  if (auto given = text_field(record, "id"); given && !given->empty()) id = std::string(*given);
  else if (*first) id = std::string((**first).at("id").get_string());
  else if (auto fresh = new_uuid()) id = std::move(*fresh);
  else return fail(std::move(fresh.error()));

  auto name = next_account_name(db);
  if (!name) return fail(std::move(name.error()));
  const boost::json::object defaults{
      {"name", *name},
      {"broker", ""},
      {"fileTimezone", "local"},
      {"dateKind", ""},
      {"numberFormat", ""},
      {"defaultCurrency", "USD"},
      {"commissions", boost::json::object()},
      {"symbolMappings", boost::json::object()},
      {"columnMapping", nullptr},
      {"created", rfc3339_utc(default_clock().now())},
  };
  for (const auto& kv : defaults) {
    // Presence counts, not value: a key given as null is kept, and a text column then stores NULL.
    if (record.contains(kv.key())) continue;
    // at() finds every key because read_account_row emits all columns, NULL ones included. If the
    // first account uses "EUR", a record without a currency gets "EUR" and not "USD".
    record[kv.key()] = *first ? (**first).at(kv.key()) : kv.value();
  }

  // The INSERT names no columns, so the arguments must follow the table's order. The update list
  // omits created, which is what preserves the creation time of an existing row.
  auto written = db.execute(
      "INSERT INTO accounts VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11) ON CONFLICT(account_id) DO UPDATE SET "
      "name=excluded.name,broker=excluded.broker,file_timezone=excluded.file_timezone,"
      "date_kind=excluded.date_kind,number_format=excluded.number_format,"
      "default_currency=excluded.default_currency,commissions=excluded.commissions,"
      "symbol_mappings=excluded.symbol_mappings,column_mapping=excluded.column_mapping",
      id, text_field(record, "name"), text_field(record, "broker"), text_field(record, "fileTimezone"),
      text_field(record, "dateKind"), text_field(record, "numberFormat"), text_field(record, "defaultCurrency"),
      json::to_string(record.at("commissions")), json::to_string(record.at("symbolMappings")),
      json::to_string(record.at("columnMapping")), text_field(record, "created"));
  if (!written) return fail(std::move(written.error()));
  return id;
}

Result<std::map<std::string, std::string, std::less<>>> load_account_names(Database& db) {
  auto rows = db.query_list("SELECT account_id,name FROM accounts", [](const Statement& row)
                                -> Result<std::pair<std::string, std::string>> {
    auto id = read_account_id_row(row);
    if (!id) return fail(std::move(id.error()));
    // Only the name may be NULL; a NULL identifier has already failed the read above.
    if (row.column_is_null(1)) return std::pair{std::move(*id), std::string()};
    auto name = row.read_text(1);
    if (!name) return fail(std::move(name.error()));
    return std::pair{std::move(*id), std::string(*name)};
  });
  if (!rows) return fail(std::move(rows.error()));
  return std::map<std::string, std::string, std::less<>>(std::make_move_iterator(rows->begin()),
                                                         std::make_move_iterator(rows->end()));
}

Result<std::map<std::string, double, std::less<>>> load_starting_balances(Database& db) {
  // Balances have their own table, so an account without a row there is missing from the map, not
  // present with 0.
  auto rows = db.query_list("SELECT account_id,starting_balance FROM account_balances",
                            [](const Statement& row) -> Result<std::pair<std::string, double>> {
                              auto id = read_account_id_row(row);
                              if (!id) return fail(std::move(id.error()));
                              auto balance = row.read_double(1);
                              if (!balance) return fail(std::move(balance.error()));
                              return std::pair{std::move(*id), *balance};
                            });
  if (!rows) return fail(std::move(rows.error()));
  return std::map<std::string, double, std::less<>>(rows->begin(), rows->end());
}

Result<std::vector<std::string>> list_account_ids(Database& db) {
  // UNION removes repeats across both tables: accounts A and B with trades of B, B and NULL give
  // "", A, B.
  return db.query_list("SELECT account_id FROM accounts UNION SELECT COALESCE(account_id,'') FROM trades ORDER BY 1",
                       read_account_id_row);
}

// An account without a currency is left out by the query, so a failed lookup in the map means "not
// set".
Result<std::map<std::string, std::string>> load_account_currencies(Database& db) {
  auto rows = db.query_list(
      "SELECT account_id,default_currency FROM accounts WHERE COALESCE(default_currency,'')<>''",
      [](const Statement& row) -> Result<std::pair<std::string, std::string>> {
        auto id = read_account_id_row(row);
        if (!id) return fail(std::move(id.error()));
        auto currency = row.read_text(1);
        if (!currency) return fail(std::move(currency.error()));
        return std::pair{std::move(*id), std::string(*currency)};
      });
  if (!rows) return fail(std::move(rows.error()));
  return std::map<std::string, std::string>(std::make_move_iterator(rows->begin()),
                                            std::make_move_iterator(rows->end()));
}

Result<std::map<std::string, CostMarkers, std::less<>>> count_cost_markers(Database& db) {
  // Only the two columns the count needs: reading whole trade rows would cost ten times as
  // much on a large journal for the same counts.
  auto stmt = db.prepare("SELECT COALESCE(account_id,''),COALESCE(pnl_source,'') FROM trades ORDER BY row_index");
  if (!stmt) return fail(std::move(stmt.error()));
  std::map<std::string, CostMarkers, std::less<>> out;
  for (;;) {
    auto more = stmt->step();
    if (!more) return fail(std::move(more.error()));
    if (!*more) break;
    auto source = stmt->read_text(1);
    if (!source) return fail(std::move(source.error()));
    const bool none = source->ends_with(":none");
    // Skipping here, before the account is read, keeps accounts without a counted trade out of the
    // map.
    if (!none && !source->ends_with(":rate")) continue;
    auto account = stmt->read_text(0);
    if (!account) return fail(std::move(account.error()));
    // The transparent comparator allows a lookup without building a key string; one is built only
    // for an account's first counted trade.
    auto it = out.find(*account);
    if (it == out.end()) it = out.emplace(std::string(*account), CostMarkers{}).first;
    ++(none ? it->second.none : it->second.rate);
  }
  return out;
}

}  // namespace quillmark::core
