// The records of an account's trading rules: the rule definition with its trading windows,
// the dated versions of a rule, the account's rule settings and one broken rule. A rule is a
// limit (daily loss, drawdown, loss per trade, trades per day, losses in a row, trading
// hours) or a target (profit, trading days) that a trader sets for one account.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.h"
#include "core/wall_clock.h"

namespace quillmark::core {

// One trading window: entries from `start` ("HH:MM", inside) up to `end` (the first minute
// after it). An end earlier than the start runs over midnight.
struct TimeWindow {
  std::string start;
  std::string end;
  bool operator==(const TimeWindow&) const = default;
};

// One rule definition, in the field order of its JSON form. A definition read back from
// storage is taken as it is; only the save command checks the combinations.
struct Rule {
  std::string kind;                // dailyLossLimit, maxDrawdown, maxLossPerTrade, maxTradesPerDay,
                                   // lossStreak, tradingHours, profitTarget, minimumTradingDays
  double limit = 0;                // the limit or target, in `unit`
  std::string unit = "amount";     // "amount", or "percent" of the starting balance
  std::string severity = "hard";   // "hard" or "soft" for limits, "goal" for targets
  std::string mode;                // drawdown mode
  std::vector<TimeWindow> windows; // trading hours
  double buffer = 0;               // money above the starting balance where a trailing floor stops
  bool operator==(const Rule&) const = default;
};

// One stored version of a rule: in force from `effective_from` ("YYYY-MM-DD"; "0000-01-01"
// for the whole history) until a later version of the same kind; no definition removes
// the rule from that day.
struct RuleVersion {
  std::string kind;
  std::string effective_from;
  std::optional<Rule> definition;
  bool operator==(const RuleVersion&) const = default;
};

// An account's rule settings; the defaults are what an account without a settings row has.
struct AccountRuleSettings {
  std::string trading_day_start = "00:00";  // "HH:MM" at which the account's trading day begins
  std::string stage = "none";               // none, personal, challenge, verification, funded
  std::string reset_from;                   // "YYYY-MM-DD" from which the rules count again, or ""
  bool operator==(const AccountRuleSettings&) const = default;
};

// One break of a rule by one trade, kept as a record until a reply writes it.
struct RuleViolation {
  std::string date;       // the trading day the break belongs to
  std::string link_date;  // the day the page opens for it
  std::string kind;
  std::string severity;
  std::int64_t row_index = 0;
  std::variant<double, std::string> value;  // the measured figure; an entry time "HH:MM" for trading hours
  double limit = 0;
  std::string symbol;
  bool operator==(const RuleViolation&) const = default;
};

// A trading-window time: "HH:MM" on the 24-hour clock (one-digit fields accepted), nothing
// after the minutes. Anything else fails with "Time must use HH:MM".
Result<TimeOfDay> parse_rule_time(std::string_view text);

}  // namespace quillmark::core
