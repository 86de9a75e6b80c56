#include "core/rules/evaluation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <type_traits>

#include "core/model.h"
#include "core/pnl.h"
#include "core/rules/json_forms.h"
#include "core/rules/trading_day_of.h"
#include "core/rules/version_at.h"
#include "core/trading_day.h"

namespace quillmark::core {

namespace {

// One counted trade of the account.
struct Counted {
  const Trade* trade;
  double pnl;
  SavedDateTime at;  // closing time for the money walk, entry time for the count walk
};

bool earlier(const Counted& a, const Counted& b) {
  auto c = compare(a.at, b.at);
  return c < 0 || (c == 0 && a.trade->row_index < b.trade->row_index);
}

std::string_view time_text(const Trade& t, bool closing) {
  if (closing && !t.exit_time.empty()) return t.exit_time;
  if (!t.entry_time.empty()) return t.entry_time;
  return t.date;
}

// "HH:MM" of a window edge; an unreadable one reads as midnight.
std::chrono::seconds window_edge(std::string_view text) {
  auto t = parse_time_of_day(text, false);
  return t ? t->since_midnight() : std::chrono::seconds{0};
}

bool inside_windows(const Rule& rule, std::chrono::seconds t) {
  // A window edge is a whole minute, so the fraction of the entry second cannot change a
  // comparison with it.
  for (const auto& w : rule.windows) {
    auto start = window_edge(w.start), end = window_edge(w.end);
    if (start < end ? (start <= t && t < end) : (t >= start || t < end)) return true;
  }
  return false;
}

std::string hh_mm(const TimeOfDay& t) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d:%02d", t.hour, t.minute);
  return buf;
}

void raise(double& peak, double value) {
  if (value > peak) peak = value;  // a NaN equity leaves the peak as it is
}

// The versions by effective date, today's trading day and the rules in force today.
struct Plan {
  std::vector<RuleVersion> versions;
  std::optional<TimeOfDay> start;
  std::string today;
  std::vector<std::pair<std::string, const Rule*>> in_force;  // by kind; points into `versions`
};

void make_plan(Plan& plan, const AccountRuleSettings& settings, const std::vector<RuleVersion>& versions,
               const WallClock& now) {
  plan.versions = versions;
  std::stable_sort(plan.versions.begin(), plan.versions.end(),
                   [](const RuleVersion& a, const RuleVersion& b) { return a.effective_from < b.effective_from; });
  plan.start = rule_day_start(settings.trading_day_start);
  plan.today = format_date(trading_day(now.date, now.time, plan.start));
  std::map<std::string, const Rule*> current;
  for (const auto& v : plan.versions) {
    if (v.effective_from > plan.today) break;
    if (v.definition) current[v.kind] = &*v.definition;
    else current.erase(v.kind);
  }
  plan.in_force.assign(current.begin(), current.end());
}

// Both walks over the account's trades. Each break goes to `broken(rule, trade, day,
// value, limit)`, with the value a number, or for trading hours a function that writes
// the entry time. Returns the running figures.
template <class Sink>
RuleFigures walk_rules(std::string_view account_id, const std::vector<Trade>& trades,
                       const std::optional<double>& starting_balance, const AccountRuleSettings& settings,
                       const Plan& plan, Sink&& broken) {
  const auto& start = plan.start;
  const std::string& today = plan.today;
  const auto& vs = plan.versions;

  // The account's trades by money day: closing time, else entry time, else date.
  std::map<std::chrono::year_month_day, std::vector<Counted>> days;
  std::size_t counted = 0;
  for (const auto& t : trades) {
    if (t.account != account_id) continue;
    auto pnl = resolved_pnl(t);
    if (!pnl) continue;
    auto at = parse_saved_datetime(time_text(t, true));
    if (!at) continue;
    auto day = trading_day(at->at.date, at->at.time, start);
    if (!settings.reset_from.empty() && format_date(day) < settings.reset_from) continue;
    days[day].push_back(Counted{&t, *pnl, *at});
    ++counted;
  }

  const auto balance = usable_balance(starting_balance);
  RuleFigures f;
  f.base = balance.value_or(0.0);
  f.equity = f.peak = f.eod_peak = f.base;

  // Money walk: daily loss, drawdown and loss per trade, day by day in closing order.
  for (auto& [day, list] : days) {
    std::stable_sort(list.begin(), list.end(), earlier);
    const std::string d = format_date(day);
    const Rule* daily = rule_version_at(vs, "dailyLossLimit", d);
    const Rule* drawdown = rule_version_at(vs, "maxDrawdown", d);
    const Rule* per_trade = rule_version_at(vs, "maxLossPerTrade", d);
    // Plain values beside their flags: g++ 12 cannot see through optionals in this loop
    // and warns that the limits may be read unset.
    const auto daily_cap = daily ? rule_money_limit(*daily, balance) : std::nullopt;
    const auto drawdown_cap = drawdown ? rule_money_limit(*drawdown, balance) : std::nullopt;
    const auto per_trade_cap = per_trade ? rule_money_limit(*per_trade, balance) : std::nullopt;
    const bool daily_limit = daily_cap.has_value(), drawdown_limit = drawdown_cap.has_value(),
               per_trade_limit = per_trade_cap.has_value();
    const double daily_amount = daily_cap.value_or(0), drawdown_amount = drawdown_cap.value_or(0),
                 per_trade_amount = per_trade_cap.value_or(0);
    double day_pnl = 0, day_low = 0, worst = 0;
    for (const auto& c : list) {
      const double p = c.pnl;
      if (daily_limit) {
        day_pnl += p;
        day_low = std::min(day_low, day_pnl);
        if (day_pnl < -daily_amount) broken(*daily, *c.trade, d, day_pnl, -daily_amount);
      }
      f.equity += p;
      raise(f.peak, f.equity);
      if (drawdown_limit) {
        double floor = drawdown_floor(*drawdown, drawdown_amount, f.base, f.peak, f.eod_peak);
        if (f.equity < floor) broken(*drawdown, *c.trade, d, f.equity, floor);
      }
      if (-p > worst) worst = -p;
      if (per_trade_limit && p < -per_trade_amount) broken(*per_trade, *c.trade, d, p, -per_trade_amount);
      f.total += p;
    }
    if (d == today) {
      f.today_low = day_low;
      f.today_worst = worst;
    }
    if (d < today) raise(f.eod_peak, f.equity);
  }
  if (f.total < 0) f.total = 0;

  // Count and time walk: trading days, trades per day, losses in a row and trading hours,
  // in entry order. Entry days only grow along that order, so each day's counts restart
  // when the day changes.
  std::vector<Counted> entries;
  entries.reserve(counted);
  for (const auto& [day, list] : days) {
    for (const auto& c : list) {
      auto at = parse_saved_datetime(c.trade->entry_time.empty() ? c.trade->date : c.trade->entry_time);
      if (at) entries.push_back(Counted{c.trade, c.pnl, *at});
    }
  }
  std::stable_sort(entries.begin(), entries.end(), earlier);
  std::optional<std::chrono::year_month_day> entry_day;
  std::string day;
  const Rule *min_days = nullptr, *max_trades = nullptr, *streak = nullptr, *hours = nullptr;
  std::int64_t trades_today = 0, run = 0;
  for (const auto& c : entries) {
    auto e = trading_day(c.at.at.date, c.at.at.time, start);
    if (e != entry_day) {
      entry_day = e;
      day = format_date(e);
      min_days = rule_version_at(vs, "minimumTradingDays", day);
      max_trades = rule_version_at(vs, "maxTradesPerDay", day);
      streak = rule_version_at(vs, "lossStreak", day);
      hours = rule_version_at(vs, "tradingHours", day);
      trades_today = run = 0;
      if (min_days) ++f.trading_days;
    }
    if (max_trades) {
      ++trades_today;
      double count = static_cast<double>(trades_today);
      if (count > max_trades->limit) broken(*max_trades, *c.trade, day, count, max_trades->limit);
    }
    if (streak) {
      auto outcome = trade_outcome(*c.trade);
      if (outcome == Outcome::Win) run = 0;
      else if (outcome == Outcome::Loss) ++run;
      if (static_cast<double>(run) >= streak->limit)
        broken(*streak, *c.trade, day, static_cast<double>(run), streak->limit);
    }
    if (hours && !inside_windows(*hours, c.at.at.time.since_midnight()))
      broken(*hours, *c.trade, day, [&] { return hh_mm(c.at.at.time); }, 0.0);
    if (day == today) {
      f.today_trades = trades_today;
      f.today_loss_run = run;
    }
  }
  return f;
}

}  // namespace

AccountRuleStatus evaluate_account_rules(std::string_view account_id, const std::vector<Trade>& trades,
                                         const std::optional<double>& starting_balance,
                                         const AccountRuleSettings& settings, const std::vector<RuleVersion>& versions,
                                         const WallClock& now) {
  Plan plan;
  make_plan(plan, settings, versions, now);
  AccountRuleStatus out;
  out.account_id = std::string(account_id);
  out.settings = settings;
  if (plan.in_force.empty()) {
    out.versions = std::move(plan.versions);
    return out;
  }
  auto& violations = out.violations;
  auto figures = walk_rules(account_id, trades, starting_balance, settings, plan,
                            [&](const Rule& rule, const Trade& trade, const std::string& day, auto value, double limit) {
                              if constexpr (std::is_same_v<decltype(value), double>)
                                push_rule_violation(violations, rule, trade, day, true, value, limit);
                              else
                                push_rule_violation(violations, rule, trade, day, true, value(), limit);
                            });
  settle_rule_status(out, plan.in_force, starting_balance, figures);
  out.versions = std::move(plan.versions);
  return out;
}

void collect_broken_rows(std::string_view account_id, const std::vector<Trade>& trades,
                         const std::optional<double>& starting_balance, const AccountRuleSettings& settings,
                         const std::vector<RuleVersion>& versions, const WallClock& now,
                         std::vector<std::int64_t>& rows) {
  Plan plan;
  make_plan(plan, settings, versions, now);
  if (plan.in_force.empty()) return;
  walk_rules(account_id, trades, starting_balance, settings, plan,
             [&](const Rule& rule, const Trade& trade, const std::string&, auto, double) {
               if (rule.severity != "goal") rows.push_back(trade.row_index);
             });
}

void collect_rule_breaks(std::string_view account_id, const std::vector<Trade>& trades,
                         const std::optional<double>& starting_balance, const AccountRuleSettings& settings,
                         const std::vector<RuleVersion>& versions, const WallClock& now,
                         std::span<const std::int64_t> rows, std::vector<RuleBreak>& breaks) {
  if (rows.empty()) return;
  Plan plan;
  make_plan(plan, settings, versions, now);
  if (plan.in_force.empty()) return;
  walk_rules(account_id, trades, starting_balance, settings, plan,
             [&](const Rule& rule, const Trade& trade, const std::string&, auto, double) {
               if (rule.severity == "goal" || !std::binary_search(rows.begin(), rows.end(), trade.row_index)) return;
               breaks.push_back(RuleBreak{trade.row_index, rule.kind});
             });
}

}  // namespace quillmark::core
