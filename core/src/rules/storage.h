// Where an account's rules are kept: its rule settings (account_rule_settings) and the
// dated versions of each rule (account_rule_versions). Reads and the reset date are here;
// saving rules and settings belongs to the rule commands, which own the transaction.
#pragma once

#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/rules/records.h"

namespace quillmark::core {

class Database;

// The account's settings; an account without a row has the defaults ("00:00", "none",
// no reset). A NULL column or any SQLite failure is a database error.
Result<AccountRuleSettings> read_account_rule_settings(Database& db, std::string_view account_id);

// Every version of the account's rules, by effective date and then kind. A stored
// definition that does not read as a rule fails the whole read with a database error
// naming the column and carrying the reader's message.
Result<std::vector<RuleVersion>> read_account_rule_versions(Database& db, std::string_view account_id);

// Sets the date ("YYYY-MM-DD") from which the account's rules count again; "" clears it.
// An account identifier over 200 bytes or an unreadable date fails with "Invalid account
// rules reset" before anything is written. An account without a settings row gets one
// with the default trading-day start and stage. Opens no transaction.
Status set_rules_reset_from(Database& db, std::string_view account_id, std::string_view reset_from);

}  // namespace quillmark::core
