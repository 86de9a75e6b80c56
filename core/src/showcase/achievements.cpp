/*
 * Decides which achievements have been earned, and on what date, from the trades, goals, recaps,
 * cards and settings handed in. evaluate_achievement_progress groups the trades by day and builds
 * the goal context once, then passes them to helpers that append records to one shared list. The
 * searches over days, weeks and months run in ascending order and stop at the first match, so the
 * date is the earliest that qualifies. Where the data read gives no date, today is used. Tier
 * progress is counted before its records are made, and a last sort puts the list into catalogue
 * order.
 */
#include "core/showcase/achievements.h"

#include <boost/json.hpp>

#include <algorithm>
#include <set>
#include <string_view>

#include "core/goals/evaluation.h"
#include "core/goals/periods.h"
#include "core/metrics/day_key.h"
#include "core/metrics/r_figures.h"
#include "core/pnl.h"
#include "core/recaps/execution_level.h"
#include "core/showcase/card_data.h"
#include "core/showcase/catalogue.h"
#include "core/showcase/counters.h"
#include "core/text.h"
#include "core/trade.h"
#include "core/trade_journal.h"

namespace quillmark::core::showcase {

namespace json = boost::json;

namespace {

using Records = std::vector<EarnedAchievement>;

// Cuts a timestamp such as "YYYY-MM-DDThh:mm" to "YYYY-MM-DD". The result is empty when
// byte_prefix yields nothing, which getting_started tests for on a strategy.
std::string date_prefix(std::string_view text) { return std::string(text::byte_prefix(text, 10).value_or("")); }

void add(Records& out, std::string_view id, std::string unlocked, std::optional<AchievementSource> source = {}) {
  out.push_back({std::string(id), std::move(unlocked), std::move(source)});
}

// Null stands for both a missing key and a value of another type, so nested lookups can be chained
// in one condition.
const json::object* member_object(const json::object& object, std::string_view key) {
  const json::value* v = object.if_contains(key);
  return v ? v->if_object() : nullptr;
}

bool is_true(const json::object& object, std::string_view key) {
  const json::value* v = object.if_contains(key);
  return v && v->is_bool() && v->get_bool();
}

// The trades of the record grouped by week or month key, days ascending within each.
std::map<std::string, std::vector<DayMap::const_iterator>> days_by_key(const DayMap& days, std::string_view kind) {
  std::map<std::string, std::vector<DayMap::const_iterator>> out;
  // Stores iterators into `days`, so the map has to outlive the result and keep its entries;
  // walking it in order gives the ascending days.
  for (auto it = days.begin(); it != days.end(); ++it) out[goals::period_key(kind, it->first)].push_back(it);
  return out;
}

std::vector<const goals::PersonalGoal*> custom_goals_by_created(const std::vector<goals::PersonalGoal>& goals) {
  std::vector<const goals::PersonalGoal*> out;
  for (const goals::PersonalGoal& g : goals)
    if (g.is_custom()) out.push_back(&g);
  std::stable_sort(out.begin(), out.end(),
                   [](const goals::PersonalGoal* a, const goals::PersonalGoal* b) { return a->created < b->created; });
  return out;
}

// Removed and automatic cards are dropped here, so the counts and positions taken from this list
// later, such as the 25th card, leave them out.
std::vector<const ShowcaseCard*> own_cards(const std::vector<ShowcaseCard>& cards) {
  std::vector<const ShowcaseCard*> out;
  for (const ShowcaseCard& c : cards)
    if ((c.kind == "trade" || c.kind == "lesson") && !c.removed && !c.automatic) out.push_back(&c);
  std::stable_sort(out.begin(), out.end(),
                   [](const ShowcaseCard* a, const ShowcaseCard* b) { return a->created < b->created; });
  return out;
}

void getting_started(const ShowcaseInputs& in, const DayMap& days, const std::string& today,
                     const std::vector<const ShowcaseCard*>& own, Records& out) {
  if (!days.empty()) add(out, "first-import", std::string(metrics::trade_day_key(*days.begin()->second.front())));

  // Four flags are read and no time, so today serves as the date; three of the four are not
  // enough.
  if (const json::object* started = member_object(in.settings, "gettingStarted"))
    if (const json::object* dash = member_object(*started, "dashboard"))
      if (is_true(*dash, "layout") && is_true(*dash, "remove") && is_true(*dash, "add") && is_true(*dash, "resize"))
        add(out, "make-it-yours", today);

  const Strategy* first_strategy = nullptr;
  // The strict comparison keeps the first listed of two strategies created at the same time; one
  // without confluences does not compete.
  for (const Strategy& s : in.strategies)
    if (!s.confluences.empty() && (!first_strategy || s.created < first_strategy->created)) first_strategy = &s;
  if (first_strategy) {
    std::string date = date_prefix(first_strategy->created);
    add(out, "first-strategy", date.empty() ? today : date);
  }

  for (const goals::PersonalGoal* g : custom_goals_by_created(in.goal_inputs.goals))
    if (g->period == "daily") {
      add(out, "goal-setter", date_prefix(g->created));
      break;
    }

  if (const json::value* tracked = in.settings.if_contains("trackedMistakes"); tracked && tracked->is_array())
    add(out, "mistake-tags", today);

  for (const auto& [day, trades] : days)
    if (all_journalled(trades)) {
      add(out, "first-entry", date_text(day));
      break;
    }

  auto daily = dated_recaps_of_period(in.goal_inputs.recaps, "daily");
  if (!daily.empty()) add(out, "day-one", recap_date_key(*daily.front().second));

  if (!own.empty()) add(out, "first-card", date_prefix(own.front()->created));
}

AchievementSource trade_source(const Trade& t) { return {"trade", std::to_string(t.row_index)}; }

void sniper(const DayMap& days, Records& out) {
  for (const auto& [day, trades] : days)
    for (const Trade* t : trades) {
      auto r = metrics::trade_r_for_trade(*t).realized_r;
      // Written as a negated >= so that a NaN is refused too; exactly 3.0 passes.
      if (!r || !(*r >= 3.0) || !is_journalled(*t)) continue;
      auto level = recaps::trade_level(*t, true);
      if (!level || level->level != 5) continue;
      add(out, "sniper", std::string(metrics::trade_day_key(*t)), trade_source(*t));
      return;
    }
}

void comeback(const DayMap& days, Records& out) {
  std::vector<std::pair<DayMap::const_iterator, Outcome>> outcomes;
  for (auto it = days.begin(); it != days.end(); ++it) outcomes.emplace_back(it, amount_outcome(it->second));
  // Looks at three neighbouring trading days, however far apart in the calendar. Loss, Loss, Loss,
  // Win is earned at the fourth day: index 2 is no win, and index 3 sees losses at 1 and 2. With
  // fewer than three days the loop does not run.
  for (std::size_t i = 2; i < outcomes.size(); ++i) {
    if (outcomes[i - 2].second != Outcome::Loss || outcomes[i - 1].second != Outcome::Loss ||
        outcomes[i].second != Outcome::Win)
      continue;
    const auto& [day, trades] = *outcomes[i].first;
    const Trade* best = nullptr;
    double best_pnl = 0;
    for (const Trade* t : trades) {
      if (trade_outcome(*t) != Outcome::Win) continue;
      std::optional<double> p = resolved_pnl(*t);
      // The strict comparison keeps the earlier listed trade on a tie. When no winning trade has a
      // resolved amount, best stays null and the record has no source.
      if (p && (!best || *p > best_pnl)) best = t, best_pnl = *p;
    }
    add(out, "comeback", date_text(day), best ? std::optional(trade_source(*best)) : std::nullopt);
    return;
  }
}

bool clean_day(const std::vector<const Trade*>& trades) {
  return std::all_of(trades.begin(), trades.end(),
                     [](const Trade* t) { return is_journalled(*t) && t->mistakes.empty(); });
}

// A week counts as a whole: five trading days or more, and not one of its trades left
// unjournalled or tagged with a mistake.
void clean_week(const std::map<std::string, std::vector<DayMap::const_iterator>>& weeks, Records& out) {
  for (const auto& [key, week_days] : weeks) {
    if (week_days.size() < 5) continue;
    if (!std::all_of(week_days.begin(), week_days.end(), [](DayMap::const_iterator it) { return clean_day(it->second); }))
      continue;
    // The date is the week's last trading day so far, and the week need not be over: five
    // qualifying days are enough while it still runs.
    add(out, "clean-week", date_text(week_days.back()->first), AchievementSource{"weekly", key});
    return;
  }
}

void all_done(const ShowcaseInputs& in, const goals::GoalContext& context, Records& out) {
  const Date today = in.goal_inputs.today;
  std::set<Date> candidates(context.daily_check_dates().begin(), context.daily_check_dates().end());
  for (const auto& [day, trades] : context.trades_by_day()) candidates.insert(day);
  candidates.insert(today);
  for (Date day : candidates) {
    if (today < day) break;
    std::string key = date_text(day);
    // `any` guards against a day on which no goal applied: with NotApplicable throughout, `all`
    // would still be true. One goal Done and another NotApplicable earns the day; a goal in
    // another state rules it out.
    bool any = false, all = true;
    for (const goals::WeightedGoal& g : goals::goals_in_effect(in.goal_inputs, "daily", day)) {
      goals::GoalState state = goals::goal_state(context, *g.goal, key, day, day);
      if (state == goals::GoalState::NotApplicable) continue;
      any = true;
      if (state != goals::GoalState::Done) {
        all = false;
        break;
      }
    }
    if (any && all) {
      add(out, "all-done", key);
      return;
    }
  }
}

void recap_achievements(const ShowcaseInputs& in, Records& out) {
  auto weekly = dated_recaps_of_period(in.goal_inputs.recaps, "weekly");
  if (!weekly.empty())
    add(out, "week-one", recap_date_key(*weekly.front().second),
        AchievementSource{"weekly", weekly.front().second->period_key});
  auto monthly = dated_recaps_of_period(in.goal_inputs.recaps, "monthly");
  if (!monthly.empty())
    add(out, "month-one", recap_date_key(*monthly.front().second),
        AchievementSource{"monthly", monthly.front().second->period_key});
  if (monthly.size() >= 3)
    add(out, "monthly-closer", recap_date_key(*monthly[2].second),
        AchievementSource{"monthly", monthly[2].second->period_key});

  for (const goals::PersonalGoal* g : custom_goals_by_created(in.goal_inputs.goals))
    if (g->suggestion && g->suggestion->starts_with("recap-")) {
      add(out, "plan-ahead", date_prefix(g->created));
      break;
    }

  // Counts consecutive "yes" answers. A recap without an answer is passed over and leaves the run
  // as it is, while another answer sets it to 0: yes, yes, none, yes, yes, yes reaches 5 at the
  // last.
  std::int64_t run = 0;
  for (const goals::Recap* r : daily_recaps_by_key(in.goal_inputs.recaps)) {
    if (!r->focus_check || r->focus_check->empty()) continue;
    run = *r->focus_check == "yes" ? run + 1 : 0;
    if (run < 5) continue;
    // The source is the week holding that day; a key that gives no span leaves the record without
    // one.
    std::optional<AchievementSource> source;
    if (auto span = goals::period_span("daily", r->period_key))
      source = AchievementSource{"weekly", goals::week_key(span->start)};
    add(out, "focus-kept", r->period_key, std::move(source));
    break;
  }
}

// The finished months with trades, ascending, each with its span.
void month_achievements(const ShowcaseInputs& in, const DayMap& days, const goals::GoalContext& context,
                        const CardServices& services, Records& out) {
  // One flag for each achievement, so that it is recorded once, at its earliest month, and the
  // loop can end when the three are found.
  bool green = false, disciplined = false, level_up = false;
  for (const auto& [key, month_days] : days_by_key(days, "monthly")) {
    if (green && disciplined && level_up) break;
    auto span = goals::period_span("monthly", key);
    // The end has to lie before today, so a month ending today still counts as running.
    if (!span || !(span->end < in.goal_inputs.today)) continue;
    AchievementSource source{"monthly", key};
    std::string end = date_text(span->end);
    if (!green && amount_outcome(day_map_trades(days, span->start, span->end)) == Outcome::Win) {
      green = true;
      add(out, "green-month", end, source);
    }
    // The test is per trading day, not on the month's average: one day at 79 fails the month, and
    // so does a day without an adherence figure.
    if (!disciplined && std::all_of(month_days.begin(), month_days.end(), [](DayMap::const_iterator it) {
          auto adherence = plan_adherence(it->second);
          return adherence && *adherence >= 80.0;
        })) {
      disciplined = true;
      add(out, "disciplined-month", end, source);
    }
    if (!level_up) {
      goals::PeriodSpan before = previous_period_span("monthly", span->start, span->end);
      PeriodScores now = period_scores(in, days, context, span->start, span->end, services);
      PeriodScores then = period_scores(in, days, context, before.start, before.end, services);
      // Both months need the score, and 61 to 71 passes where 61 to 70 does not. A rise in one of
      // the three scores is enough.
      auto rose = [](std::optional<std::int64_t> a, std::optional<std::int64_t> b) { return a && b && *a - *b >= 10; };
      if (rose(now.trading, then.trading) || rose(now.discipline, then.discipline) ||
          rose(now.commitment, then.commitment)) {
        level_up = true;
        add(out, "level-up", end, source);
      }
    }
  }
}

bool ready_trade(const Trade& t, const std::set<std::int64_t>& violated) {
  if (!is_journalled(t) || violated.contains(t.row_index) || t.plan_followed == "no") return false;
  // The plan answer outranks the risk one: risk_followed being false fails a trade when
  // plan_followed is neither "yes" nor "partly", and is ignored when it is one of those.
  if (t.plan_followed != "yes" && t.plan_followed != "partly" && t.risk_followed == false) return false;
  return true;
}

void red_but_ready(const ShowcaseInputs& in, const DayMap& days,
                   const std::map<std::string, std::vector<DayMap::const_iterator>>& weeks, Records& out) {
  for (const auto& [key, week_days] : weeks) {
    auto span = goals::period_span("weekly", key);
    if (!span || !(span->end < in.goal_inputs.today)) continue;
    std::vector<const Trade*> trades = day_map_trades(days, span->start, span->end);
    if (amount_outcome(trades) != Outcome::Loss) continue;
    if (!std::all_of(trades.begin(), trades.end(),
                     [&](const Trade* t) { return ready_trade(*t, in.violations.violated_rows); }))
      continue;
    add(out, "red-but-ready", date_text(span->end), AchievementSource{"weekly", key});
    return;
  }
}

void card_achievements(const std::vector<const ShowcaseCard*>& own, Records& out) {
  std::size_t lessons = 0;
  // The counter rises for lesson cards alone, because && skips the increment for others; the fifth
  // by creation time gives the date.
  for (const ShowcaseCard* c : own)
    if (c->kind == "lesson" && ++lessons == 5) {
      add(out, "lesson-learned", date_prefix(c->created));
      break;
    }
  if (own.size() >= 25) add(out, "collector", date_prefix(own[24]->created));
}

void tier_records(const TierProgressMap& progress, Records& out) {
  for (const AchievementDef& def : achievements()) {
    if (!def.tiered) continue;
    auto it = progress.find(def.id);
    if (it == progress.end()) continue;
    // The order has to match kTierNames, since one index reads both.
    const std::uint32_t thresholds[] = {def.bronze, def.silver, def.gold};
    for (std::size_t tier = 0; tier < kTierNames.size(); ++tier) {
      std::uint32_t t = thresholds[tier];
      // A threshold of 0 is skipped, which also keeps t - 1 from wrapping around. With a threshold
      // of 10, ten marks are needed and marks[9], the one that reached it, gives the date.
      if (t == 0 || it->second.marks.size() < t) continue;
      const ProgressMark& mark = it->second.marks[t - 1];
      std::optional<AchievementSource> source;
      if (mark.reference) source = AchievementSource{mark.reference->first, mark.reference->second};
      add(out, std::string(def.id) + "-" + std::string(kTierNames[tier]), mark.date, std::move(source));
    }
  }
}

}  // namespace

std::vector<EarnedAchievement> evaluate_achievements(const ShowcaseInputs& inputs, const CardServices& services) {
  return evaluate_achievement_progress(inputs, services).earned;
}

AchievementEvaluation evaluate_achievement_progress(const ShowcaseInputs& inputs, const CardServices& services) {
  AchievementEvaluation result;
  result.days = group_trades_by_day(inputs.goal_inputs.trades);
  // `days` refers into the result and the week groups hold iterators into it, so result.days must
  // stay unchanged until the helpers have run.
  const DayMap& days = result.days;
  const goals::GoalContext context = goals::build_goal_context(inputs.goal_inputs);
  const std::vector<const ShowcaseCard*> own = own_cards(inputs.cards);
  const std::string today = date_text(inputs.goal_inputs.today);
  const auto weeks = days_by_key(days, "weekly");

  Records out;
  getting_started(inputs, days, today, own, out);
  sniper(days, out);
  comeback(days, out);
  if (inputs.screenshots > 0) add(out, "picture-this", today);
  clean_week(weeks, out);
  recap_achievements(inputs, out);
  all_done(inputs, context, out);
  month_achievements(inputs, days, context, services, out);
  red_but_ready(inputs, days, weeks, out);
  card_achievements(own, out);
  result.tiers = count_tiered_progress(inputs, days, context);
  tier_records(result.tiers, out);

  std::map<std::string_view, std::size_t> position;
  auto keys = achievement_keys();
  for (std::size_t i = 0; i < keys.size(); ++i) position.emplace(keys[i], i);
  // An id the catalogue does not list ranks behind the known ones; the stable sort leaves equal
  // ranks in the order they were added.
  auto rank = [&](const EarnedAchievement& e) {
    auto it = position.find(e.id);
    return it == position.end() ? keys.size() : it->second;
  };
  std::stable_sort(out.begin(), out.end(),
                   [&](const EarnedAchievement& a, const EarnedAchievement& b) { return rank(a) < rank(b); });
  result.earned = std::move(out);
  return result;
}

}  // namespace quillmark::core::showcase
