/*
 * Scores how well goals were kept over a 30-day window and builds the reply around that score.
 * Completion fractions are averaged separately for days, weeks and months, then blended with fixed
 * weights over the kinds that have a value. The same calculation runs for the current window, the
 * one before it and the window ending on each day of the history. Today's points, the streak, the
 * most missed goal and a P&L comparison of well and poorly kept weeks are added beside it.
 * Everything reads one GoalContext, whose today fixes the windows.
 */
#include "core/goals/commitment.h"

#include <boost/json.hpp>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "core/goals/periods.h"
#include "core/money.h"
#include "core/pnl.h"
#include "core/wall_clock.h"

namespace quillmark::core::goals {

namespace {

using std::chrono::year_month_day;

struct KindWeight {
  std::string_view period;
  double weight;
};
// The order must stay daily, weekly, monthly: the by_kind arrays below are matched to it by index.
// week_insight uses the same 0.5 and 0.3 as literals, so a change here has to be made there too.
constexpr KindWeight kKindWeights[] = {{"daily", 0.5}, {"weekly", 0.3}, {"monthly", 0.2}};

std::int64_t whole(double x) { return saturating_i64(std::round(x)); }

// Expects a fraction, not a percentage: 0.625 becomes 62.5 and rounds to 63, as halves go away
// from zero.
boost::json::value percent_or_null(const std::optional<double>& fraction) {
  if (!fraction) return nullptr;
  return whole(*fraction * 100.0);
}

boost::json::value int_or_null(const std::optional<std::int64_t>& v) {
  if (!v) return nullptr;
  return *v;
}

boost::json::value money_or_null(double v) {
  const double r = round_places(v, 2);
  // JSON has no form for infinity or NaN, so such a figure becomes null.
  if (!std::isfinite(r)) return nullptr;
  return r;
}

// No entries give no value rather than 0, so that a kind without data is left out of the score
// instead of pulling it down.
std::optional<double> mean(double sum, std::uint64_t n) {
  if (n == 0) return std::nullopt;
  return sum / static_cast<double>(n);
}

std::string_view score_label(std::int64_t score) {
  if (score >= 90) return "Excellent";
  if (score >= 75) return "Strong";
  if (score >= 50) return "Building";
  return "Slipping";
}

// The daily goal missed most often on the trade days of the last 30 days before today.
boost::json::value most_missed(const GoalContext& context) {
  const GoalInputs& in = context.inputs();
  struct Tally {
    const PersonalGoal* goal = nullptr;
    std::int64_t applied = 0;
    std::int64_t done = 0;
  };
  // The keys are views of the goals' ids and each Tally keeps a goal pointer, so the goals must
  // outlive the vector that goals_in_effect returns for each day.
  std::map<std::string_view, Tally> tallies;
  const year_month_day first = add_days(in.today, -29);
  const auto& days = context.trades_by_day();
  // Only days with trades are visited, from 29 days back up to yesterday; today is left out
  // because its goals can still be met.
  for (auto it = days.lower_bound(first); it != days.end() && it->first < in.today; ++it) {
    const year_month_day d = it->first;
    const std::string key = format_date(d);
    for (const WeightedGoal& g : goals_in_effect(in, "daily", d)) {
      const GoalState state = goal_state(context, *g.goal, key, d, d);
      if (state == GoalState::NotApplicable) continue;
      Tally& t = tallies[g.goal->id];
      t.goal = g.goal;
      ++t.applied;
      if (state == GoalState::Done) ++t.done;
    }
  }
  const Tally* best = nullptr;
  for (const auto& [id, t] : tallies) {
    // A goal needs at least 5 counted days and at least one miss, so a goal always kept is never
    // reported.
    if (t.applied < 5 || t.done >= t.applied) continue;
    // A goal that is no longer in effect today is passed over, however often it was missed.
    if (!goal_version_at(*t.goal, in.today).in_effect) continue;
    if (!best) {
      best = &t;
      continue;
    }
    const double ratio = static_cast<double>(t.done) / static_cast<double>(t.applied);
    const double best_ratio = static_cast<double>(best->done) / static_cast<double>(best->applied);
    const std::int64_t misses = t.applied - t.done;
    const std::int64_t best_misses = best->applied - best->done;
    // The lowest share of done days wins: 3 of 10 beats 2 of 5. On equal shares more misses win,
    // so 4 of 10 (6 misses) beats 2 of 5 (3 misses); after that the smaller position decides.
    if (ratio < best_ratio || (ratio == best_ratio && misses > best_misses) ||
        (ratio == best_ratio && misses == best_misses && t.goal->position < best->goal->position))
      best = &t;
  }
  if (!best) return nullptr;
  return boost::json::object{{"id", best->goal->id},
                             {"label", best->goal->label},
                             {"missed", best->applied - best->done},
                             {"applied", best->applied}};
}

// P&L in well-kept weeks (score above 80) against poorly kept ones (below 50), over every
// finished week that saw a trade.
boost::json::value week_insight(const GoalContext& context) {
  const GoalInputs& in = context.inputs();
  std::set<std::string> week_keys;
  for (const auto& [day, trades] : context.trades_by_day()) week_keys.insert(week_key(day));
  std::int64_t weeks = 0, high = 0, low = 0;
  double high_pnl = 0.0, low_pnl = 0.0;
  for (const std::string& key : week_keys) {
    auto span = period_span("weekly", key);
    // A week that ends today or later is not finished and is skipped.
    if (!span || span->end >= in.today) continue;
    double daily_sum = 0.0;
    std::uint64_t n = 0;
    for (const auto& [day, fraction] : daily_completions(context, span->start, span->end)) {
      daily_sum += fraction;
      ++n;
    }
    const std::optional<double> weekly = period_completion(context, "weekly", key, span->start, span->end);
    // The score is a weighted mean of whichever parts exist. A daily average of 0.9 and a weekly
    // completion of 0.5 give (0.45 + 0.15) / 0.8, a score of 75, which counts as neither high nor
    // low; with one part alone the score is that part's own percentage.
    double weight_sum = 0.0, weighted = 0.0;
    if (n > 0) {
      weight_sum += 0.5;
      weighted += 0.5 * (daily_sum / static_cast<double>(n));
    }
    if (weekly) {
      weight_sum += 0.3;
      weighted += 0.3 * *weekly;
    }
    // A week in which no goal applied has no score and does not count towards the 8 weeks needed
    // below.
    if (weight_sum == 0.0) continue;
    const double score = weighted / weight_sum * 100.0;
    double pnl = 0.0;
    const auto& days = context.trades_by_day();
    for (auto it = days.lower_bound(span->start); it != days.end() && it->first <= span->end; ++it)
      for (const Trade* t : it->second)
        if (auto p = resolved_pnl(*t)) pnl += *p;
    // Weeks scoring from 50 to 80 are counted here too, so the high and low weeks need not add up
    // to this number.
    ++weeks;
    if (score > 80.0) {
      ++high;
      high_pnl += pnl;
    } else if (score < 50.0) {
      ++low;
      low_pnl += pnl;
    }
  }
  // Besides asking for enough weeks to compare, this keeps both divisions below from dividing by
  // zero.
  if (weeks < 8 || high < 2 || low < 2) return nullptr;
  return boost::json::object{{"weeks", weeks},
                             {"highWeeks", high},
                             {"lowWeeks", low},
                             {"highAvgPnl", money_or_null(high_pnl / static_cast<double>(high))},
                             {"lowAvgPnl", money_or_null(low_pnl / static_cast<double>(low))}};
}

}  // namespace

// Candidate days are those with a trade, those with a daily check, and today if it lies in the
// range. Any other day is left out rather than counted as 0. The set removes duplicates and keeps
// the days ascending, an order commitment_score relies on when it lines them up with its series.
std::vector<std::pair<year_month_day, double>> daily_completions(const GoalContext& context, year_month_day first,
                                                                 year_month_day last) {
  std::set<year_month_day> candidates;
  const auto& days = context.trades_by_day();
  for (auto it = days.lower_bound(first); it != days.end() && it->first <= last; ++it) candidates.insert(it->first);
  const auto& checked = context.daily_check_dates();
  for (auto it = checked.lower_bound(first); it != checked.end() && *it <= last; ++it) candidates.insert(*it);
  const year_month_day today = context.inputs().today;
  if (first <= today && today <= last) candidates.insert(today);
  std::vector<std::pair<year_month_day, double>> out;
  for (year_month_day d : candidates)
    if (auto c = period_completion(context, "daily", format_date(d), d, d)) out.emplace_back(d, *c);
  return out;
}

CompletionByKind completion_by_kind(const GoalContext& context, year_month_day first, year_month_day last) {
  CompletionByKind out;
  double sum = 0.0;
  for (const auto& [day, fraction] : daily_completions(context, first, last)) {
    sum += fraction;
    ++out.days;
  }
  out.daily = mean(sum, out.days);

  std::set<std::string> week_keys;
  const auto& days = context.trades_by_day();
  // Starts 6 days early because a week that ends on `first` began 6 days before it, and its only
  // trade may lie on one of those days.
  for (auto it = days.lower_bound(add_days(first, -6)); it != days.end() && it->first <= last; ++it)
    week_keys.insert(week_key(it->first));
  for (std::string_view key : context.weekly_check_keys()) week_keys.emplace(key);
  const year_month_day today = context.inputs().today;
  if (first <= today && today <= last) week_keys.insert(week_key(today));
  sum = 0.0;
  for (const std::string& key : week_keys) {
    auto span = period_span("weekly", key);
    // The check keys were added without regard to dates, so weeks outside the range are dropped
    // here, along with keys that do not read. A week that overlaps the range by a single day
    // counts whole, and so may count in two adjacent windows.
    if (!span || span->end < first || span->start > last) continue;
    if (auto c = period_completion(context, "weekly", key, span->start, span->end)) {
      sum += *c;
      ++out.weeks;
    }
  }
  out.weekly = mean(sum, out.weeks);

  sum = 0.0;
  // Begins at the first of the month, so a month that is only partly in the range counts whole: 2
  // February to 2 March 2024 takes in both February and March.
  for (year_month_day m = first.year() / first.month() / std::chrono::day{1}; m <= last; m = next_month_start(m)) {
    const std::string key = period_key("monthly", m);
    auto span = period_span("monthly", key);
    if (!span) break;
    if (auto c = period_completion(context, "monthly", key, span->start, span->end)) {
      sum += *c;
      ++out.months;
    }
  }
  out.monthly = mean(sum, out.months);

  double weighted = 0.0, weights = 0.0;
  const std::optional<double>* by_kind[] = {&out.daily, &out.weekly, &out.monthly};
  // Kinds without a value drop out and the remaining weights are scaled up. Daily 0.8 and weekly
  // 0.5 without a monthly value give (0.4 + 0.15) / 0.8 = 0.6875, a score of 69.
  for (std::size_t i = 0; i < 3; ++i) {
    if (!*by_kind[i]) continue;
    weighted += kKindWeights[i].weight * **by_kind[i];
    weights += kKindWeights[i].weight;
  }
  if (weights > 0.0) out.score = whole(weighted / weights * 100.0);
  return out;
}

boost::json::object commitment_score(const GoalContext& context) {
  namespace bj = boost::json;
  const GoalInputs& in = context.inputs();
  const year_month_day today = in.today;
  // Both ends count, so -29 to today is 30 days; the previous window, -59 to -30, is 30 more and
  // shares no day with it.
  const year_month_day from = add_days(today, -29);
  const CompletionByKind current = completion_by_kind(context, from, today);
  const CompletionByKind previous = completion_by_kind(context, add_days(today, -59), add_days(today, -30));

  std::int64_t points = 0, total = 0;
  const std::string today_key = format_date(today);
  const std::vector<WeightedGoal> daily_goals = goals_in_effect(in, "daily", today);
  for (const WeightedGoal& g : daily_goals) {
    const GoalState state = goal_state(context, *g.goal, today_key, today, today);
    if (state == GoalState::NotApplicable) continue;
    // Points add up weights, not goals: with weights 3 and 2 and only the first done, today reads
    // 3 of 5.
    total += g.weight;
    if (state == GoalState::Done) points += g.weight;
  }

  bj::object o;
  o["score"] = int_or_null(current.score);
  o["label"] = current.score ? bj::value(score_label(*current.score)) : bj::value(nullptr);
  o["previous"] = int_or_null(previous.score);
  if (current.score && previous.score)
    o["trend"] = *current.score - *previous.score;
  else
    o["trend"] = nullptr;
  o["from"] = format_date(from);
  o["to"] = today_key;
  o["today"] = bj::object{{"points", points}, {"total", total}};
  o["completion"] = bj::object{{"daily", percent_or_null(current.daily)},
                               {"weekly", percent_or_null(current.weekly)},
                               {"monthly", percent_or_null(current.monthly)}};

  const std::optional<double>* by_kind[] = {&current.daily, &current.weekly, &current.monthly};
  const std::uint64_t counts[] = {current.days, current.weeks, current.months};
  // The sum covers only kinds with a value, and a share is worked out only for such a kind, so the
  // division below never meets a zero sum.
  double present_weights = 0.0;
  for (std::size_t i = 0; i < 3; ++i)
    if (*by_kind[i]) present_weights += kKindWeights[i].weight;
  bj::array parts;
  for (std::size_t i = 0; i < 3; ++i) {
    bj::value share = nullptr;
    // Divided first, then scaled: 0.3 / 0.8 * 100 is 37.4999..., so the shares read 63 and 37.
    if (*by_kind[i]) share = whole(kKindWeights[i].weight / present_weights * 100.0);
    parts.push_back(bj::object{{"period", kKindWeights[i].period},
                               {"completion", percent_or_null(*by_kind[i])},
                               {"count", counts[i]},
                               {"share", std::move(share)}});
  }
  o["parts"] = std::move(parts);

  const auto completions = daily_completions(context, from, today);
  bj::array series, history;
  series.reserve(30);
  history.reserve(30);
  // Both the completions and the loop run in ascending date order, so one forward pass pairs them;
  // a day without a completion gets null, not 0.
  auto next = completions.begin();
  for (year_month_day d = from; d <= today; d = add_days(d, 1)) {
    while (next != completions.end() && next->first < d) ++next;
    bj::value value = nullptr;
    if (next != completions.end() && next->first == d) value = whole(next->second * 100.0);
    const std::string date = format_date(d);
    series.push_back(bj::object{{"date", date}, {"value", std::move(value)}});
    // Each earlier point repeats the full 30-day calculation for the window ending on d, while
    // today's window equals the current one and is reused. Weeks and months that overlap a window
    // are evaluated over their whole span, including days after d.
    const CompletionByKind then = d == today ? current : completion_by_kind(context, add_days(d, -29), d);
    history.push_back(bj::object{{"date", date}, {"value", int_or_null(then.score)}});
  }
  o["series"] = std::move(series);
  o["history"] = std::move(history);
  // Without a daily goal in effect today the streak is null, which keeps it apart from a streak of
  // 0.
  if (daily_goals.empty())
    o["streak"] = nullptr;
  else
    o["streak"] = goal_streak(context, "daily");
  o["mostMissed"] = most_missed(context);
  o["insight"] = week_insight(context);
  return o;
}

}  // namespace quillmark::core::goals
