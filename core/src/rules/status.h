// An account's rules result: one entry per rule in force today with how much of its limit
// is used (or how much of its target is reached), the account's status word, the
// violations, the versions and the settings. The rules widget, the rule commands and the
// journal read it.
#pragma once

#include <boost/json/fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/rules/records.h"

namespace quillmark::core {

// One rule in force today.
struct RuleEntry {
  std::string kind;
  Rule rule;
  // A percent rule of an account without a usable starting balance: it cannot be measured,
  // and used, limit and breached are not reported.
  bool needs_starting_balance = false;
  double used = 0;
  double limit = 0;
  double progress = 0;  // used / limit * 100 within 0..100; 0 when the limit is not above 0
  bool breached = false;  // some violation has this kind
  bool operator==(const RuleEntry&) const = default;
};

struct AccountRuleStatus {
  std::string account_id;
  std::optional<std::string> status;  // breached, passed, nearLimit, onTrack; none: no rule in force today
  std::vector<RuleEntry> rules;       // by kind, byte order
  std::vector<RuleViolation> violations;
  std::vector<RuleVersion> versions;  // by effective date
  AccountRuleSettings settings;
};

// The running figures of an evaluation after its walks over the account's trades.
struct RuleFigures {
  double base = 0;          // the usable starting balance, else 0
  double equity = 0;        // base plus every counted P&L
  double peak = 0;          // highest equity
  double eod_peak = 0;      // highest equity at the close of a past trading day
  double total = 0;         // counted P&L since the reset, at least 0
  double today_low = 0;     // deepest running P&L of today, at most 0
  double today_worst = 0;   // largest single loss of today, as a positive amount
  std::int64_t today_trades = 0;
  std::int64_t today_loss_run = 0;
  std::int64_t trading_days = 0;
};

// A starting balance that percent rules and drawdown floors can use: present, finite, > 0.
std::optional<double> usable_balance(const std::optional<double>& starting_balance);

// The rule's limit in money: a percent of the usable balance, or the limit itself; none for
// a percent rule without a usable balance.
std::optional<double> rule_money_limit(const Rule& rule, const std::optional<double>& balance);

// The equity below which a drawdown rule with money limit `limit` is broken, by its mode:
// static from the base, trailing from the peak (any unknown mode), trailing until the
// buffer or until breakeven, or trailing from the end-of-day peak.
double drawdown_floor(const Rule& rule, double limit, double base, double peak, double eod_peak);

// Fills in the entries of the rules in force today (kind and definition, by kind) and the
// status word, from the figures and the violations already in `status`.
void settle_rule_status(AccountRuleStatus& status, const std::vector<std::pair<std::string, const Rule*>>& in_force,
                        const std::optional<double>& starting_balance, const RuleFigures& figures);

// {accountId, status, rules, violations, versions, settings}.
boost::json::object rule_status_to_json(const AccountRuleStatus& status);

}  // namespace quillmark::core
