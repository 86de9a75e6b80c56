// Creating, configuring and deleting accounts: a new account with its optional starting
// balance, setting or clearing the balance, the account's currency, and deleting an
// account with everything it owns. The account commands call these with the state lock
// held.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace quillmark::core {

class Database;

// Starting balances are finite, above 0 and below ten trillion.
inline constexpr double kMaxStartingBalance = 1e13;

// Creates an account named `name` (white space runs collapsed to one space, ends dropped)
// with an optional starting balance; returns its new version-4 UUID. Refuses, in this
// order: a name that is empty or longer than 32 characters ("Use an account name between
// 1 and 32 characters"), a name an account already has, ASCII letters compared without
// case ("An account called \"{name}\" already exists"), and a balance that is not finite,
// not above 0 or not below 1e13 ("Starting balance must be a positive amount below 10
// trillion"). The zone, date kind, number format and currency come from the first account
// (else "local", "", "" and "USD"). One transaction; nothing remains on failure.
Result<std::string> insert_account(Database& db, std::string_view name, std::optional<double> balance);

// Sets (or, without a balance, removes) the account's starting balance. Any identifier of
// up to 200 bytes is taken as it is, known or not ("Invalid account" beyond that); a
// balance is checked as insert_account checks it. One statement.
Status set_starting_balance(Database& db, std::string_view account_id, std::optional<double> balance);

// Sets the account's currency and returns the code: `currency` trimmed and upper-cased
// must be three ASCII letters ("Use a three-letter currency code, for example USD or EUR",
// checked first); the account must exist ("That account no longer exists", also for "all"
// and ""). An account known only by its trades gets a row of its own (named by
// new_account_row_name, zone "local", empty costs) holding the code. No transaction.
Result<std::string> save_account_currency(Database& db, std::string_view account_id, std::string_view currency);

// What deleting an account took away.
struct DeletedAccount {
  std::int64_t trades = 0;
  // The image and preview file names of the account's screenshots, for removal from the
  // screenshots folder once the deletion is committed.
  std::vector<std::string> screenshot_files;
};

// Deletes the account ("That account no longer exists" for "all", "" and an unknown
// identifier) with its trades, their screenshot rows, its starting balance, rule versions,
// rule settings, carried-over open fills and used fill identifiers, and its accounts row,
// in one transaction. Workspace settings naming it (its breakeven rule, a time-shift undo
// record), journal days, recaps and the like stay. Removes no file: the caller removes the
// returned screenshot files after this returns successfully.
Result<DeletedAccount> delete_account_rows(Database& db, std::string_view account_id);

}  // namespace quillmark::core
