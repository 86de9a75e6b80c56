// Checking an account's rules over its trades: which versions were in force on each
// trading day, which trades broke them, and the running figures behind each rule's
// progress. The rule commands, the journal's rule-break flags and the discipline figures
// all read this one evaluation.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/rules/records.h"
#include "core/rules/status.h"
#include "core/wall_clock.h"

namespace quillmark::core {

struct Trade;

// Evaluates the rules of `account_id` as of the local time `now`. `trades` is the whole
// trade list (load_trades); only the account's own trades with a resolved P&L and a
// readable time count, from the settings' reset date on. Money rules (daily loss,
// drawdown, loss per trade) walk the trades by closing time and day; count and time rules
// (trading days, trades per day, losses in a row, trading hours) by entry time. Each
// trade is held to the versions in force on its own trading day, under the account's
// trading-day start. With no rule in force today the result has no status, no entries and
// no violations. Never fails.
AccountRuleStatus evaluate_account_rules(std::string_view account_id, const std::vector<Trade>& trades,
                                         const std::optional<double>& starting_balance,
                                         const AccountRuleSettings& settings, const std::vector<RuleVersion>& versions,
                                         const WallClock& now);

// The same walk, keeping only the row index of each trade that broke a rule whose
// severity is not "goal" (appended to `rows`, once per break): the rows
// evaluate_account_rules would list, without building its result.
void collect_broken_rows(std::string_view account_id, const std::vector<Trade>& trades,
                         const std::optional<double>& starting_balance, const AccountRuleSettings& settings,
                         const std::vector<RuleVersion>& versions, const WallClock& now,
                         std::vector<std::int64_t>& rows);

// One break of a rule by one trade, as the journal flags it.
struct RuleBreak {
  std::int64_t row_index = 0;
  std::string kind;
  bool operator==(const RuleBreak&) const = default;
};

// The same walk again, keeping the breaks of the trades in `rows` (ascending row indexes)
// whose rule's severity is not "goal", in the order evaluate_account_rules lists its
// violations (appended to `breaks`): the journal's flags for one day without the records
// of every other day.
void collect_rule_breaks(std::string_view account_id, const std::vector<Trade>& trades,
                         const std::optional<double>& starting_balance, const AccountRuleSettings& settings,
                         const std::vector<RuleVersion>& versions, const WallClock& now,
                         std::span<const std::int64_t> rows, std::vector<RuleBreak>& breaks);

}  // namespace quillmark::core
