// What trading costs an account carries and what rates an import brings: the account's
// round-trip commission per contract, its per-root commissions and point values (which
// come before the built-in contract table), and the mark that the trader imports without
// commissions. Stored in the `commissions` and `symbol_mappings` columns of the account's
// row; the importer sends its own rates with a preview and with its commit. Also here:
// laying those rates over an account's costs, looking up a symbol's rate and point value,
// pricing one trade's commission, and pricing the saved trades of an account again.
#pragma once

#include <boost/json/fwd.hpp>

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace quillmark::core {
namespace json {
class RepeatedKeys;
}

class Database;
struct Trade;


struct CommissionRates {
  std::optional<double> default_rate;       // per contract, for every symbol without its own
  std::map<std::string, double> per_root;  // per contract, by futures root or contract symbol
  bool operator==(const CommissionRates&) const = default;
};

// Reads the rates as the importer sends them: {"default": number or null, "perRoot":
// {text: number}} (unknown keys skipped, a key given twice refused) or [default, perRoot].
// Fails with the JSON reader's text.
std::expected<CommissionRates, std::string> read_commission_rates(const boost::json::value& v,
                                                                  const json::RepeatedKeys* repeated = nullptr);

// One account's costs. Root keys are upper-case futures roots once checked; both maps
// are ordered by key bytes.
struct AccountCosts {
  std::optional<double> per_contract;           // round trip, per contract or unit of quantity
  std::map<std::string, double> per_root;       // round trip per contract of one root
  std::map<std::string, double> point_values;   // money per point of one root
  bool skipped = false;                         // the trader imports without commissions
  bool operator==(const AccountCosts&) const = default;
};

// The stored columns read back: "perContract" when a number, every numeric member of
// "perRoot", "skipped" only when true; each member of the mappings whose "multiplier" is a
// number. Text that is empty or not a JSON object counts as no costs. Never fails.
AccountCosts parse_account_costs(std::string_view commissions, std::string_view symbol_mappings);

// The stored column texts: {"perContract", "perRoot", "skipped"} with only the keys that
// apply, and {root: {"multiplier": value}}; {} for none.
std::string commissions_text(const AccountCosts& costs);
std::string symbol_mappings_text(const AccountCosts& costs);

// The account's stored costs; empty costs when it has no row. Fails with the database error.
Result<AccountCosts> read_account_costs(Database& db, std::string_view account_id);

// Replaces both cost columns of the account's row. An account known only from its trades
// gets its row: the next free "Account {n}" name, file zone "local", no mapping, created
// now. Opens no transaction. Fails with the database error.
Status write_account_costs(Database& db, std::string_view account_id, const AccountCosts& costs);

// Checks, then normalises the root keys (a later key naming the same root wins):
// a commission per contract and every per-root rate finite, 0 or more and below 10,000
// ("Enter a commission per contract of 0 or more, for example 4.50"); every point value
// finite, above 0 and below 1,000,000,000 ("Enter a point value above zero for {root}");
// every key a contract symbol (the contract table's message). Point values are checked
// before per-root rates; the first failure is returned.
Result<AccountCosts> validate_account_costs(const AccountCosts& costs);

// Checks and stores an account's costs in one transaction and returns them as stored.
// Fails with "That account no longer exists" for "", "all" or an unknown account, with the
// validation message (nothing written), or the database error.
Result<AccountCosts> store_account_costs(Database& db, std::string_view account_id, const AccountCosts& costs);

// The import's rates laid over the account's costs: a default replaces the commission per
// contract, each per-root rate goes under its futures root; the skip mark is cleared and
// point values stay.
AccountCosts overlay_commission_rates(const AccountCosts& costs, const CommissionRates& rates);

// The commission per contract for a symbol: the root's own rate for a futures contract
// that has one, else the account's default (maybe none).
std::optional<double> commission_rate(const AccountCosts& costs, std::string_view symbol);

// The point value of a symbol: the account's own for its root, else the contract table's,
// else none.
std::optional<double> symbol_point_value(const std::map<std::string, double>& point_values, std::string_view symbol);

// Prices the trade's commission from the account's rates (by symbolRaw, then symbol) and
// sets netPnl = gross - |commission| - |fees| + swap in cents. The P&L source gets ":rate"
// when a rate and a quantity were there, else ":none" with the commission cleared.
void reprice_trade(Trade& trade, const AccountCosts& costs, double gross);

// Prices again a trade whose commission came from a rate or was missing (pnlSource ending
// ":rate" or ":none", gross P&L set); true when its commission, net or source changed.
// Other trades are left alone and give false.
bool reprice_rated_trade(Trade& trade, const AccountCosts& costs);

// Prices every rated trade of the account again with its stored costs, in one transaction,
// and returns how many were rewritten. Fails with "That account no longer exists" for "",
// "all" or an unknown account, or the database error (nothing changed then).
Result<std::int64_t> reapply_account_costs(Database& db, std::string_view account_id);

}  // namespace quillmark::core
