#include "core/rules/evaluation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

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

}  // namespace

AccountRuleStatus evaluate_account_rules(std::string_view account_id, const std::vector<Trade>& trades,
                                         const std::optional<double>& starting_balance,
                                         const AccountRuleSettings& settings, const std::vector<RuleVersion>& versions,
                                         const WallClock& now) {
  AccountRuleStatus out;
  out.account_id = std::string(account_id);
  out.settings = settings;
  out.versions = versions;
  std::stable_sort(out.versions.begin(), out.versions.end(),
                   [](const RuleVersion& a, const RuleVersion& b) { return a.effective_from < b.effective_from; });
  const auto start = rule_day_start(settings.trading_day_start);
  const std::string today = format_date(trading_day(now.date, now.time, start));

  std::map<std::string, const Rule*> current;
  for (const auto& v : out.versions) {
    if (v.effective_from > today) break;
    if (v.definition) current[v.kind] = &*v.definition;
    else current.erase(v.kind);
  }
  if (current.empty()) return out;
  const std::vector<std::pair<std::string, const Rule*>> in_force(current.begin(), current.end());

  // The account's trades by money day: closing time, else entry time, else date.
  std::map<std::chrono::year_month_day, std::vector<Counted>> days;
  for (const auto& t : trades) {
    if (t.account != account_id) continue;
    auto pnl = resolve_pnl(t).pnl;
    if (!pnl) continue;
    auto at = parse_saved_datetime(time_text(t, true));
    if (!at) continue;
    auto day = trading_day(at->at.date, at->at.time, start);
    if (!settings.reset_from.empty() && format_date(day) < settings.reset_from) continue;
    days[day].push_back(Counted{&t, *pnl, *at});
  }

  const auto balance = usable_balance(starting_balance);
  RuleFigures f;
  f.base = balance.value_or(0.0);
  f.equity = f.peak = f.eod_peak = f.base;
  auto& violations = out.violations;
  const auto& vs = out.versions;

  // Money walk: daily loss, drawdown and loss per trade, day by day in closing order.
  std::size_t counted = 0;
  for (auto& [day, list] : days) {
    std::stable_sort(list.begin(), list.end(), earlier);
    counted += list.size();
    const std::string d = format_date(day);
    const Rule* daily = rule_version_at(vs, "dailyLossLimit", d);
    const Rule* drawdown = rule_version_at(vs, "maxDrawdown", d);
    const Rule* per_trade = rule_version_at(vs, "maxLossPerTrade", d);
    auto daily_limit = daily ? rule_money_limit(*daily, balance) : std::nullopt;
    auto drawdown_limit = drawdown ? rule_money_limit(*drawdown, balance) : std::nullopt;
    auto per_trade_limit = per_trade ? rule_money_limit(*per_trade, balance) : std::nullopt;
    double day_pnl = 0, day_low = 0, worst = 0;
    for (const auto& c : list) {
      const double p = c.pnl;
      if (daily_limit) {
        day_pnl += p;
        day_low = std::min(day_low, day_pnl);
        push_rule_violation(violations, *daily, *c.trade, d, day_pnl < -*daily_limit, day_pnl, -*daily_limit);
      }
      f.equity += p;
      raise(f.peak, f.equity);
      if (drawdown_limit) {
        double floor = drawdown_floor(*drawdown, *drawdown_limit, f.base, f.peak, f.eod_peak);
        push_rule_violation(violations, *drawdown, *c.trade, d, f.equity < floor, f.equity, floor);
      }
      if (-p > worst) worst = -p;
      if (per_trade_limit)
        push_rule_violation(violations, *per_trade, *c.trade, d, p < -*per_trade_limit, p, -*per_trade_limit);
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
  std::string day;
  const Rule *min_days = nullptr, *max_trades = nullptr, *streak = nullptr, *hours = nullptr;
  std::int64_t trades_today = 0, run = 0;
  for (const auto& c : entries) {
    std::string e = format_date(trading_day(c.at.at.date, c.at.at.time, start));
    if (e != day) {
      day = std::move(e);
      min_days = rule_version_at(vs, "minimumTradingDays", day);
      max_trades = rule_version_at(vs, "maxTradesPerDay", day);
      streak = rule_version_at(vs, "lossStreak", day);
      hours = rule_version_at(vs, "tradingHours", day);
      trades_today = run = 0;
      if (min_days) ++f.trading_days;
    }
    if (max_trades) {
      ++trades_today;
      push_rule_violation(violations, *max_trades, *c.trade, day, static_cast<double>(trades_today) > max_trades->limit,
                          static_cast<double>(trades_today), max_trades->limit);
    }
    if (streak) {
      auto outcome = trade_outcome(*c.trade);
      if (outcome == Outcome::Win) run = 0;
      else if (outcome == Outcome::Loss) ++run;
      push_rule_violation(violations, *streak, *c.trade, day, static_cast<double>(run) >= streak->limit,
                          static_cast<double>(run), streak->limit);
    }
    if (hours) {
      const TimeOfDay& t = c.at.at.time;
      push_rule_violation(violations, *hours, *c.trade, day, !inside_windows(*hours, t.since_midnight()), hh_mm(t),
                          0.0);
    }
    if (day == today) {
      f.today_trades = trades_today;
      f.today_loss_run = run;
    }
  }

  settle_rule_status(out, in_force, starting_balance, f);
  return out;
}

}  // namespace quillmark::core
