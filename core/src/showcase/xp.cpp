#include "core/showcase/xp.h"

#include <boost/json.hpp>

#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/goals/periods.h"
#include "core/metrics/day_key.h"
#include "core/pnl.h"
#include "core/showcase/catalogue.h"
#include "core/text.h"
#include "core/trade_journal.h"
#include "core/wall_clock.h"

namespace quillmark::core::showcase {

namespace {

constexpr std::int64_t kTradeXp = 5;
constexpr std::int64_t kDayXp = 10;
constexpr std::int64_t kGoalXp = 5;
constexpr std::int64_t kBonusXp = 50;
constexpr std::size_t kGoalsPerDay = 5;
constexpr int kActivityDays = 364;

// A price or quantity in a trade key: the shortest decimal that reads back to the same
// value, never with an exponent (1.0 is "1", 1e21 is "1000000000000000000000"); "" when
// the trade has none. Keys are stored for good, so this form must never change.
void append_key_number(std::string& out, const std::optional<double>& value) {
  if (!value) return;
  char buf[400];  // the longest fixed form of a double is about 330 characters
  auto r = std::to_chars(buf, buf + sizeof buf, *value, std::chars_format::fixed);
  if (r.ec == std::errc()) out.append(buf, r.ptr);
}

// The key of a trade's XP: by its trade id, else its broker ticket, else what describes
// the fill (account, time, symbol, side, entry, quantity), all within its account.
std::string trade_key(const Trade& t) {
  std::string_view account = text::trim(t.account);
  std::string key;
  if (auto id = text::trim(t.trade_id); !id.empty()) {
    key.reserve(10 + account.size() + id.size());
    key.append("trade:id:").append(account).append(":").append(id);
    return key;
  }
  if (auto ticket = text::trim(t.ticket); !ticket.empty()) {
    key.append("trade:ticket:").append(account).append(":").append(ticket);
    return key;
  }
  std::string time(text::trim(t.entry_time.empty() ? t.date : t.entry_time));
  for (char& c : time)
    if (c == 'T') c = ' ';
  key.append("trade:").append(account).append(":").append(time).append(":");
  key.append(text::to_upper(text::trim(t.symbol))).append(":");
  key.append(text::to_lower(text::trim(t.side))).append(":");
  append_key_number(key, t.entry);
  key.append(":");
  append_key_number(key, t.qty);
  return key;
}

std::string trade_label(const Trade& t) {
  std::string label(text::trim(t.symbol));
  label.append(" ").append(normalize_side(t.side)).append(" journalled");
  return text::replace_all(label, "  ", " ");
}

struct RecapReward {
  std::int64_t xp;
  std::string_view name;
};

std::optional<RecapReward> recap_reward(std::string_view period) {
  if (period == "daily") return RecapReward{10, "Daily recap"};
  if (period == "weekly") return RecapReward{25, "Weekly recap"};
  if (period == "monthly") return RecapReward{50, "Monthly recap"};
  return std::nullopt;
}

void add_recap_events(std::vector<XpEvent>& out, std::span<const goals::Recap> recaps) {
  for (const goals::Recap& recap : recaps) {
    if (!recap.is_closed()) continue;
    auto reward = recap_reward(recap.period);
    if (!reward) continue;
    std::string date;
    if (recap.written) {
      date = *recap.written;
    } else if (auto span = goals::period_span(recap.period, recap.period_key)) {
      date = format_date(span->end);
    }
    std::string period_ref = recap.period + ":" + recap.period_key;
    std::string label(reward->name);
    label.append(": ").append(goals::period_label(recap.period, recap.period_key));
    out.push_back({"recap:" + period_ref, "recap", reward->xp, std::move(date), std::move(label), period_ref});
  }
}

void add_unlock_events(std::vector<XpEvent>& out, std::span<const AchievementUnlock> unlocks) {
  if (unlocks.empty()) return;
  std::size_t start_rows = 0;
  std::size_t start_unlocks = 0;
  std::string_view latest;
  for (const AchievementDef& def : achievements()) {
    if (def.category != kStartCategory) continue;
    ++start_rows;
    for (const AchievementUnlock& u : unlocks) {
      if (u.id != def.id) continue;
      ++start_unlocks;
      if (u.unlocked > latest) latest = u.unlocked;
    }
  }
  if (start_unlocks == start_rows) {
    out.push_back({"bonus:getting-started", "bonus", kBonusXp, std::string(latest), "Getting started complete",
                   "getting-started"});
  }
  for (const AchievementUnlock& u : unlocks) {
    auto reward = achievement_xp(u.id);
    if (!reward) continue;
    out.push_back({"achievement:" + u.id, "achievement", static_cast<std::int64_t>(reward->xp), u.unlocked,
                   std::move(reward->label), u.id});
  }
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

// The XP at which level L starts, computed wide: a total near the 64-bit limit has its
// next level beyond it.
__int128 level_start(__int128 level) { return 25 * (level - 1) * (level + 2) / 2; }

// A figure of a level that may pass the signed 64-bit range (only the next level of a
// total at that range's edge): written unsigned then.
boost::json::value level_figure(__int128 v) {
  if (v > std::numeric_limits<std::int64_t>::max()) return boost::json::value(static_cast<std::uint64_t>(v));
  return boost::json::value(static_cast<std::int64_t>(v));
}

std::string_view rank_of(std::int64_t level) {
  if (level >= 40) return "Elite";
  if (level >= 25) return "Pro";
  if (level >= 15) return "Consistent";
  if (level >= 10) return "Disciplined";
  if (level >= 5) return "Apprentice";
  return "Rookie";
}

}  // namespace

boost::json::object xp_event_json(const XpEvent& e) {
  return boost::json::object{{"key", e.key},     {"kind", e.kind},   {"xp", e.xp},
                             {"date", e.date},   {"label", e.label}, {"reference", e.reference}};
}

std::int64_t xp_total(std::span<const XpEvent> events) {
  std::int64_t total = 0;
  // Amounts are small; a hand-edited ledger must still not overflow.
  for (const XpEvent& e : events)
    if (__builtin_add_overflow(total, e.xp, &total))
      return e.xp > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  return total;
}

bool mindset_required(const boost::json::object& settings) {
  const boost::json::value* fields = settings.if_contains("journalCardFields");
  if (!fields || !fields->is_object()) return true;
  const boost::json::value* mindset = fields->get_object().if_contains("mindset");
  return !(mindset && mindset->is_bool() && !mindset->get_bool());
}

bool xp_complete(const Trade& trade, bool mindset_required) {
  const std::string& plan = trade.plan_followed;
  bool answered = plan == "yes" || plan == "partly" || plan == "no" || trade.risk_followed.has_value();
  if (!answered) return false;
  return !mindset_required || trade_mindset(trade).has_value();
}

std::vector<XpEvent> build_xp_events(std::span<const Trade> trades, std::span<const goals::Recap> recaps,
                                     std::span<const AchievementUnlock> unlocks, bool mindset_required) {
  std::vector<XpEvent> out;
  out.reserve(trades.size() + recaps.size() + unlocks.size());
  // Day text -> whether every trade of that day is complete so far.
  std::map<std::string_view, bool> days;
  for (const Trade& t : trades) {
    std::string_view day = metrics::trade_day_key(t);
    if (!parse_date(day)) continue;
    bool complete = xp_complete(t, mindset_required);
    auto [it, fresh] = days.try_emplace(day, complete);
    if (!fresh && !complete) it->second = false;
    if (!complete) continue;
    out.push_back({trade_key(t), "trade", kTradeXp, std::string(day), trade_label(t), std::to_string(t.row_index)});
  }
  for (const auto& [day, complete] : days) {
    if (!complete) continue;
    std::string d(day);
    out.push_back({"day:" + d, "day", kDayXp, d, "Every trade on " + d + " journalled", d});
  }
  add_recap_events(out, recaps);
  add_unlock_events(out, unlocks);
  return out;
}

std::vector<XpEvent> goal_xp_events(std::span<const goals::PersonalGoal> goals,
                                    std::span<const goals::GoalCheck> done_checks) {
  std::unordered_map<std::string_view, const goals::PersonalGoal*> daily;
  for (const goals::PersonalGoal& g : goals)
    if (g.period == "daily") daily.try_emplace(g.id, &g);

  // A goal counts when it was ticked on its own day or on the next one.
  std::map<std::string_view, std::vector<std::string_view>> labels_by_day;
  for (const goals::GoalCheck& check : done_checks) {
    auto goal = daily.find(check.goal_id);
    if (goal == daily.end()) continue;
    auto day = parse_date(check.period_key);
    auto updated_text = text::byte_prefix(check.updated, 10);
    if (!day || !updated_text) continue;
    auto updated = parse_date(*updated_text);
    if (!updated) continue;
    if (std::chrono::sys_days{*updated} > std::chrono::sys_days{*day} + std::chrono::days{1}) continue;
    labels_by_day[check.period_key].push_back(goal->second->label);
  }

  std::vector<XpEvent> out;
  for (const auto& [day, labels] : labels_by_day) {
    std::string d(day);
    for (std::size_t j = 0; j < labels.size() && j < kGoalsPerDay; ++j) {
      std::string label = "Goal done: ";
      label.append(labels[j]);
      out.push_back({"goal:" + d + ":" + std::to_string(j), "goal", kGoalXp, d, std::move(label), d});
    }
  }
  return out;
}

boost::json::object xp_level(std::int64_t total) {
  const __int128 t = total < 0 ? 0 : total;
  // Level L is the smallest with t below the start of L + 1; the square root lands on it
  // or next to it, and the loops settle rounding either way.
  __int128 level = static_cast<__int128>((std::sqrt(9.0 + 8.0 * static_cast<double>(t) / 25.0) - 1.0) / 2.0);
  if (level < 1) level = 1;
  while (level > 1 && t < level_start(level)) --level;
  while (t >= level_start(level + 1)) ++level;
  const __int128 start = level_start(level);
  const __int128 next = level_start(level + 1);
  const double into = static_cast<double>(t - start);
  const double span = static_cast<double>(next - start);
  const auto lvl = static_cast<std::int64_t>(level);

  boost::json::object o;
  o["total"] = static_cast<std::int64_t>(t);
  o["level"] = lvl;
  o["rank"] = rank_of(lvl);
  o["levelStart"] = level_figure(start);
  o["nextAt"] = level_figure(next);
  o["into"] = level_figure(t - start);
  o["toNext"] = level_figure(next - t);
  o["progress"] = std::round(into / span * 1000.0) / 1000.0;
  return o;
}

boost::json::object xp_activity(std::span<const XpEvent> events, std::chrono::year_month_day today) {
  std::map<std::string_view, std::int64_t> by_date;
  for (const XpEvent& e : events) {
    std::int64_t& sum = by_date[e.date];
    sum = saturating_add(sum, e.xp);
  }

  const std::chrono::sys_days last{today};
  boost::json::array days;
  days.reserve(kActivityDays);
  for (int k = kActivityDays - 1; k >= 0; --k) {
    std::string date = format_date(std::chrono::year_month_day{last - std::chrono::days{k}});
    auto it = by_date.find(date);
    days.push_back(boost::json::object{{"date", date}, {"xp", it == by_date.end() ? 0 : it->second}});
  }

  // Monday of today's week, compared as text so that dates stored with a time still count.
  const std::chrono::weekday weekday{last};
  const std::string monday =
      format_date(std::chrono::year_month_day{last - std::chrono::days{weekday.iso_encoding() - 1}});
  const std::string today_text = format_date(today);
  std::int64_t week = 0;
  for (auto it = by_date.lower_bound(monday); it != by_date.end() && it->first <= today_text; ++it)
    week = saturating_add(week, it->second);

  boost::json::object o;
  o["days"] = std::move(days);
  o["week"] = week;
  return o;
}

}  // namespace quillmark::core::showcase
