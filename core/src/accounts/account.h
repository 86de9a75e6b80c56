// Accounts as the journal stores them: the account record and the lookups of account
// identifiers that imports, trades and figures share. An account is known when it has a
// row in `accounts` or when a trade carries its identifier.
#pragma once

#include <boost/json/fwd.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/sql.h"

namespace quillmark::core {

// Column 0 of an account-identifier query row as the account identifier. A NULL or any
// other non-text value fails with the column type error (Database kind).
Result<std::string> read_account_id_row(const Statement& row);

// The JSON form of one accounts row (AccountRecord), keys in column order: id, name,
// broker, fileTimezone, dateKind, numberFormat, defaultCurrency, commissions,
// symbolMappings, columnMapping, created. The three JSON columns hold parsed values; a
// stored text that does not parse reads as null.

// The account stored first (lowest rowid) as an AccountRecord object, or nothing when
// there is no account. A NULL text column reads as "" and a NULL JSON column as null (rows
// of older workspaces); a cell of another type fails with the database error.
Result<std::optional<boost::json::object>> first_account(Database& db);

// True when an accounts row or a saved trade has exactly this identifier.
Result<bool> account_exists(Database& db, std::string_view account_id);

// An account that may be changed: not the "all" view, not the trades without an account,
// and known (account_exists); else "That account no longer exists".
Status check_account_known(Database& db, std::string_view account_id);

// Account identifier -> stored file time zone text, for every account whose zone is set
// (not NULL, not empty); identifiers in ascending byte order.
Result<std::map<std::string, std::string>> load_account_zones(Database& db);

// "Account {n}" with the smallest n = 1, 2, ... whose lower-cased form is not the
// lower-cased name (ASCII letters) of any account.
Result<std::string> next_account_name(Database& db);

// True when the identifier is a UUID in one of its usual text forms: 32 hexadecimal
// digits, the 36-character hyphenated form, that form in braces, or behind "urn:uuid:".
bool reads_as_uuid(std::string_view id);

// The name a row made for an account known only by its trades gets: the next default
// account name when its identifier reads as a UUID, else "".
Result<std::string> new_account_row_name(Database& db, std::string_view account_id);

// Writes one account from a record holding any of the AccountRecord keys (filled in place)
// and returns its identifier: the record's `id` when it is a non-empty text, else the first
// account's, else a new version-4 UUID. Keys the record lacks take the first account's
// values, or without one the defaults (the next account name, "local", "USD", empty texts,
// {} costs, a null mapping, the current time). An existing row keeps its creation time.
// Opens no transaction: it runs inside the caller's.
Result<std::string> upsert_account(Database& db, boost::json::object& record);
// Identifier to stored name of every accounts row; a NULL name reads as "". All or nothing.
Result<std::map<std::string, std::string, std::less<>>> load_account_names(Database& db);

// Identifier to starting balance of every account_balances row (an integer cell reads as
// its float value). All or nothing.
Result<std::map<std::string, double, std::less<>>> load_starting_balances(Database& db);

// Every known account identifier: each accounts row and each account a trade carries ("" for
// trades without one), once each, in byte order. A NULL identifier in the accounts table
// fails the read.
Result<std::vector<std::string>> list_account_ids(Database& db);

// Account identifier -> stored currency, for every account whose currency is set (not
// NULL, not empty); identifiers in ascending byte order. All or nothing.
Result<std::map<std::string, std::string>> load_account_currencies(Database& db);

// Trades whose commission settlement found no rate (P&L source ending ":none") and trades
// priced from a rate (ending ":rate").
struct CostMarkers {
  std::int64_t none = 0;
  std::int64_t rate = 0;
  bool operator==(const CostMarkers&) const = default;
};

// Per account text ("" for trades without one; a NULL source or account reads as ""), the
// trades of each marker, in identifier byte order. Only accounts with a counted trade are
// present. All or nothing.
Result<std::map<std::string, CostMarkers, std::less<>>> count_cost_markers(Database& db);

}  // namespace quillmark::core
