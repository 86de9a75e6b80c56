// The currency of the accounts an import writes into. Amounts are never converted: an
// account shows its figures in its one default currency, and a file that states another
// is either taken as the account's currency (a new account, or one still at the untouched
// "USD" default without trades) or reported as a mismatch. Trades without a currency take
// their account's.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/error.h"

namespace quillmark::core {

class Database;
struct Trade;

namespace json {
class Writer;
}

namespace import {

struct CurrencyMismatch {
  std::string account;
  std::string file;              // the file's currency
  std::string account_currency;  // the account's stored one
  bool operator==(const CurrencyMismatch&) const = default;
};

// What an import did to account currencies, accounts in byte order of their identifiers.
struct CurrencyOutcome {
  std::vector<std::pair<std::string, std::string>> set;  // account -> the currency it now has
  std::vector<CurrencyMismatch> mismatch;
  bool operator==(const CurrencyOutcome&) const = default;
};

// Settles the currency of every account the rows belong to (their `account` filled in)
// against the saved trades as they were before the import: the file's currency for an
// account is its most frequent three-letter code (ties to the code that sorts first; other
// texts do not vote). An account without a currency takes it, creating the row of an
// account known only from its trades with an empty name; an untouched "USD" account
// without saved trades takes it too; a different stored currency is a mismatch and
// nothing changes. Rows without a currency then take their account's ("USD" when it has
// none). `has_saved_trades` says whether an account had trades before the import; it is
// asked only for an account the answer can change. Runs inside the caller's transaction;
// fails with the database error.
Result<CurrencyOutcome> settle_currencies(Database& db, std::vector<Trade>& rows,
                                          const std::function<Result<bool>(const std::string&)>& has_saved_trades);
// Whether a stored trade belongs to the account, read through the account's index.
Result<bool> account_has_trades(Database& db, const std::string& account);

// The receipt keys: "currencySet" {account: code} and "currencyMismatch" {account:
// {"file", "account"}}, each only when not empty.
void write_currency_outcome(json::Writer& out, const CurrencyOutcome& outcome);

}  // namespace import
}  // namespace quillmark::core
