/*
 * Turns the figures and violations of an evaluation into one entry per rule, a status word and the
 * JSON reply. Violations must already be in the status when it is settled, because they alone
 * decide what is breached, while the figures drive the used amounts and progress. Each limit is
 * first resolved to money where it is a percent, then measured, and the status word is chosen from
 * the finished entries and the violations.
 */
#include "core/rules/status.h"

#include <boost/json.hpp>

#include <algorithm>
#include <cmath>

#include "core/rules/json_forms.h"

namespace quillmark::core {

namespace bj = boost::json;

std::optional<double> usable_balance(const std::optional<double>& starting_balance) {
  if (starting_balance && std::isfinite(*starting_balance) && *starting_balance > 0) return starting_balance;
  return std::nullopt;
}

// A limit in any unit but percent, counts included, comes back unchanged. Five percent of a 100000
// balance gives 5000.
std::optional<double> rule_money_limit(const Rule& rule, const std::optional<double>& balance) {
  if (rule.unit != "percent") return rule.limit;
  auto usable = usable_balance(balance);
  if (!usable) return std::nullopt;
  return rule.limit * *usable / 100.0;
}

// With limit 2000, base 50000, peak 53000 and buffer 100, static gives 48000 and plain trailing
// 51000, while the buffer mode is held at 50100 and breakeven at 50000.
double drawdown_floor(const Rule& rule, double limit, double base, double peak, double eod_peak) {
  const std::string& m = rule.mode;
  if (m == "static") return base - limit;
  if (m == "trailingUntilBuffer") return std::min(peak - limit, base + rule.buffer);
  if (m == "trailingUntilBreakeven") return std::min(peak - limit, base);
  if (m == "eodTrailing") return eod_peak - limit;
  if (m == "eodTrailingUntilBuffer") return std::min(eod_peak - limit, base + rule.buffer);
  return peak - limit;
}

namespace {

double used_of(const Rule& rule, std::string_view kind, double limit, const RuleFigures& f) {
  // Subtracting from 0.0 gives a plain zero for a day without losses, where negation would give
  // -0.
  if (kind == "dailyLossLimit") return 0.0 - f.today_low;
  if (kind == "maxDrawdown") {
    double floor = drawdown_floor(rule, limit, f.base, f.peak, f.eod_peak);
    // Equity minus floor is the room left, and the rest of the limit is used: floor 51000, equity
    // 51500 and limit 2000 leave 500, so 1500 is used. A capped floor can leave more room than the
    // limit, hence the cut at zero.
    double used = limit - (f.equity - floor);
    // NaN fails the comparison, so it is passed on explicitly and reaches the reply as null, not
    // as an unused limit.
    return used > 0 ? used : (std::isnan(used) ? used : 0.0);
  }
  if (kind == "maxLossPerTrade") return f.today_worst;
  if (kind == "maxTradesPerDay") return static_cast<double>(f.today_trades);
  if (kind == "lossStreak") return static_cast<double>(f.today_loss_run);
  if (kind == "profitTarget") return f.total;
  if (kind == "minimumTradingDays") return static_cast<double>(f.trading_days);
  return 0;
}

// A rule that cannot be measured reaches no mark, so a goal waiting for a starting balance keeps
// the account from passing.
bool progress_at_least(const RuleEntry& e, double mark) { return !e.needs_starting_balance && e.progress >= mark; }

}  // namespace

void settle_rule_status(AccountRuleStatus& status, const std::vector<std::pair<std::string, const Rule*>>& in_force,
                        const std::optional<double>& starting_balance, const RuleFigures& figures) {
  status.rules.clear();
  for (const auto& [kind, rule] : in_force) {
    // The entry copies the rule, so the status does not depend on the pointers in `in_force`,
    // which must not be null.
    RuleEntry e{kind, *rule};
    auto limit = rule_money_limit(*rule, starting_balance);
    if (!limit) {
      e.needs_starting_balance = true;
      status.rules.push_back(std::move(e));
      continue;
    }
    e.limit = *limit;
    e.used = used_of(*rule, kind, *limit, figures);
    // Only progress is capped: 2600 used of 2000 shows 100, while `used` stays 2600.
    e.progress = *limit > 0 ? std::clamp(e.used / *limit * 100.0, 0.0, 100.0) : 0.0;
    // A violation of any date counts, so the rule stays breached even when its current usage is
    // low.
    e.breached = std::any_of(status.violations.begin(), status.violations.end(),
                             [&](const RuleViolation& v) { return v.kind == kind; });
    status.rules.push_back(std::move(e));
  }

  // Violations of kinds no longer in force count here too.
  bool broken = std::any_of(status.violations.begin(), status.violations.end(),
                            [](const RuleViolation& v) { return v.severity != "goal"; });
  bool has_goal = false, goals_met = true, near = false;
  for (const auto& e : status.rules) {
    if (e.rule.severity == "goal") {
      has_goal = true;
      goals_met = goals_met && progress_at_least(e, 100);
    }
    // Nearing a target is no warning, and trading hours have no usage to measure. The mark is
    // inclusive: 1600 of 2000 is near.
    if (e.kind != "profitTarget" && e.kind != "minimumTradingDays" && e.kind != "tradingHours" &&
        progress_at_least(e, 80))
      near = true;
  }
  // The order is the precedence: a broken limit outranks goals that were met, and without rules in
  // force even old violations give no status.
  if (in_force.empty()) status.status.reset();
  else if (broken) status.status = "breached";
  else if (has_goal && goals_met) status.status = "passed";
  else if (near) status.status = "nearLimit";
  else status.status = "onTrack";
}

namespace {

bj::value number(double d) { return std::isfinite(d) ? bj::value(d) : bj::value(nullptr); }

bj::object entry_to_json(const RuleEntry& e) {
  bj::object o;
  o.emplace("kind", e.kind);
  o.emplace("rule", rule_to_value(e.rule));
  // Here the "status" key takes the place of the figures, and progress is null so it cannot be
  // read as a measured 0.
  if (e.needs_starting_balance) {
    o.emplace("status", "needsStartingBalance");
    o.emplace("message", "Set a starting balance");
    o.emplace("progress", nullptr);
    return o;
  }
  o.emplace("used", number(e.used));
  o.emplace("limit", number(e.limit));
  o.emplace("progress", number(e.progress));
  o.emplace("breached", e.breached);
  return o;
}

}  // namespace

bj::object rule_status_to_json(const AccountRuleStatus& status) {
  bj::array rules, violations;
  rules.reserve(status.rules.size());
  for (const auto& e : status.rules) rules.push_back(entry_to_json(e));
  violations.reserve(status.violations.size());
  for (const auto& v : status.violations) violations.push_back(rule_violation_to_value(v));
  bj::object o;
  o.reserve(6);
  o.emplace("accountId", status.account_id);
  if (status.status) o.emplace("status", *status.status);
  else o.emplace("status", nullptr);
  o.emplace("rules", std::move(rules));
  o.emplace("violations", std::move(violations));
  o.emplace("versions", rule_versions_to_value(status.versions));
  o.emplace("settings", rule_settings_to_value(status.settings));
  return o;
}

}  // namespace quillmark::core
