// Saving an account's trading rules and rule settings. A rule change normally takes effect
// from the account's trading day today, so earlier days stay judged by the older
// definition; the first save of a kind, or one for the whole history, covers every day.
#pragma once

#include <optional>
#include <string_view>

#include "core/error.h"
#include "core/rules/records.h"
#include "core/wall_clock.h"

namespace quillmark::core {

class Database;

// Adds, changes or (without a rule) removes the account's rule of `kind` as of the local
// time `now`, and returns the version written: effective "0000-01-01" when the save covers
// the whole history (`apply_all_history`, or the kind's first save), else the account's
// trading day of `now`. The rule is checked first (its kind against `kind`, the eight
// kinds, severity, goal kinds, limit, unit, percent, drawdown mode, buffer, trading
// windows), each refusal with its own message; removing a kind that has no version fails
// with "Account rule does not exist". An account identifier over 200 bytes or a kind over
// 40 fails with "Invalid account rule". Nothing is written on a refusal; the write runs in
// one transaction.
Result<RuleVersion> store_account_rule(Database& db, std::string_view account_id, std::string_view kind,
                                       const std::optional<Rule>& rule, bool apply_all_history, const WallClock& now);

// Stores the account's trading-day start ("HH:MM", one-digit fields accepted; else "Time
// must use HH:MM") and stage (none, personal, challenge, verification or funded; else
// "Unknown account stage") as given, keeping its reset date, and returns the settings as
// stored. An identifier over 200 bytes fails with "Invalid account". One statement.
Result<AccountRuleSettings> store_account_rule_settings(Database& db, std::string_view account_id,
                                                        std::string_view trading_day_start, std::string_view stage);

}  // namespace quillmark::core
