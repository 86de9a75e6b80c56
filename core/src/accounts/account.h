// Accounts as the journal stores them: the account record and the lookups of account
// identifiers that imports, trades and figures share.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/sql.h"

namespace quillmark::core {

// Column 0 of an account-identifier query row as the account identifier. A NULL or any
// other non-text value fails with the column type error (Database kind).
Result<std::string> read_account_id_row(const Statement& row);

// Identifier to stored name of every accounts row; a NULL name reads as "". All or nothing.
Result<std::map<std::string, std::string, std::less<>>> load_account_names(Database& db);

// Identifier to starting balance of every account_balances row (an integer cell reads as
// its float value). All or nothing.
Result<std::map<std::string, double, std::less<>>> load_starting_balances(Database& db);

// Every known account identifier: each accounts row and each account a trade carries ("" for
// trades without one), once each, in byte order. A NULL identifier in the accounts table
// fails the read.
Result<std::vector<std::string>> list_account_ids(Database& db);

}  // namespace quillmark::core
