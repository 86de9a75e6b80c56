/*
 * Builds the JSON card of one week or month and sets it against the period before. The trades are
 * grouped into a day map of pointers into the inputs, both spans are cut from that map, and the
 * score, streak and average helpers read the resulting lists. Money totals come from the trades
 * themselves, while the best trade, the day list and the equity curve are copied from a story that
 * a callback supplies. An unset callback leaves nulls or empty values in the card instead of
 * failing. Nothing is kept between calls, so the map must not outlive the trades it points into.
 */
#include "core/showcase/card_data.h"

#include <boost/json.hpp>

#include <algorithm>
#include <cmath>
#include <set>

#include "core/day_key.h"
#include "core/goals/commitment.h"
#include "core/metrics/day_key.h"
#include "core/metrics/discipline_score.h"
#include "core/metrics/r_figures.h"
#include "core/metrics/trade_pnl.h"
#include "core/metrics/trading_score.h"
#include "core/money.h"
#include "core/pnl.h"
#include "core/recaps/execution_level.h"
#include "core/trade.h"
#include "core/trade_journal.h"

namespace quillmark::core::showcase {

namespace json = boost::json;
using std::chrono::days;
using std::chrono::sys_days;

namespace {

json::value money(double value) { return money_value(value); }

json::value optional_money(const std::optional<double>& value) { return value ? money(*value) : json::value(nullptr); }

// Rounds halves away from zero, so 66.5 becomes 67. The finite check comes first because NaN and
// infinity have no integer form and JSON cannot carry them as numbers.
json::value whole(double value) {
  if (!std::isfinite(value)) return nullptr;
  return saturating_i64(std::round(value));
}

json::value optional_int(const std::optional<std::int64_t>& value) { return optional_int_value(value); }

json::value one_decimal(const std::optional<double>& value) { return one_decimal_value(value); }

// Rounds as whole() does but stays an optional integer, so that two scores can still be subtracted
// before they become JSON.
std::optional<std::int64_t> whole_score(const std::optional<double>& score) {
  if (!score || !std::isfinite(*score)) return std::nullopt;
  return saturating_i64(std::round(*score));
}

std::optional<std::int64_t> score_of(const PeriodScores& scores, ScoreKind kind) {
  switch (kind) {
    case ScoreKind::Trading: return scores.trading;
    case ScoreKind::Discipline: return scores.discipline;
    case ScoreKind::Commitment: return scores.commitment;
  }
  // Reached only by a value outside the three enumerators.
  return std::nullopt;
}

// Results of the span; `all` is every trade (for the equity before the span).
json::object results_object(const ShowcaseInputs& inputs, const std::vector<const Trade*>& span, Date first,
                            const json::object& story) {
  const auto& all = inputs.goal_inputs.trades;
  double pnl = sum_resolved_pnl(span);
  // wins and losses count trades by outcome alone; win_count and loss_count count those that also
  // have a resolved P&L, so each average divides by exactly the trades that made up its sum.
  std::int64_t resolved = 0, wins = 0, losses = 0, win_count = 0, loss_count = 0, r_trades = 0;
  double won = 0, lost = 0, r_total = 0;
  for (const Trade* t : span) {
    std::optional<Outcome> outcome = trade_outcome(*t);
    wins += outcome == Outcome::Win;
    losses += outcome == Outcome::Loss;
    if (std::optional<double> p = resolved_pnl(*t)) {
      ++resolved;
      // The comma keeps both updates under the one if; splitting them into two statements without
      // braces would count every resolved trade as a win.
      if (outcome == Outcome::Win) won += *p, ++win_count;
      if (outcome == Outcome::Loss) lost += *p, ++loss_count;
    }
    if (std::optional<double> r = metrics::trade_r_for_trade(*t).realized_r) r_total += *r, ++r_trades;
  }

  std::optional<double> pct;
  // The percentage is measured against equity at the start of the period: the starting balance
  // plus the resolved P&L of every trade dated before the first day. With a balance of 10000,
  // earlier trades worth +500 and a period P&L of 210, pct is 210 / 10500 * 100 = 2.
  if (std::optional<double> equity = accounts_starting_balance(std::span<const Trade>(all), inputs.starting_balances)) {
    for (const Trade& t : all) {
      auto day = metrics::trade_day_date(t);
      // Trades with no readable day are left out, since they cannot be placed before the period.
      if (!day || *day >= first) continue;
      if (std::optional<double> p = resolved_pnl(t)) *equity += *p;
    }
    // Zero or negative equity gives no meaningful percentage and zero would divide by zero, so pct
    // stays null.
    if (*equity > 0) pct = pnl / *equity * 100.0;
  }

  json::value best = nullptr;
  if (const json::value* story_best = story.if_contains("bestTrade"); story_best && !story_best->is_null()) {
    // A copy, because the story is const and realizedR is about to be added to the object.
    best = *story_best;
    if (json::object* object = best.if_object()) {
      const json::value* row = object->if_contains("rowIndex");
      // A JSON integer may be held signed or unsigned depending on how it was stored, so both
      // forms are accepted. With any other rowIndex the best trade is passed on without a
      // realizedR.
      if (row && (row->is_int64() || row->is_uint64())) {
        std::int64_t wanted = row->is_int64() ? row->get_int64() : saturating_i64(double(row->get_uint64()));
        json::value r = nullptr;
        // The first trade with the wanted row index settles the answer, even when it has no usable
        // R. If none matches, realizedR is still written, as null.
        for (const Trade& t : all) {
          if (t.row_index != wanted) continue;
          if (std::optional<double> realized = metrics::trade_r_for_trade(t).realized_r; realized && std::isfinite(*realized))
            r = *realized;
          break;
        }
        (*object)["realizedR"] = std::move(r);
      }
    }
  }

  json::value days_value = json::array();
  std::int64_t green_days = 0;
  if (const json::value* d = story.if_contains("days")) {
    // The story's value is copied whatever its type; if it is not an array, greenDays stays 0.
    days_value = *d;
    if (const json::array* list = d->if_array())
      for (const json::value& day : *list)
        if (const json::object* o = day.if_object())
          if (const json::value* out = o->if_contains("outcome"); out && out->is_string() && out->get_string() == "win")
            ++green_days;
  }
  const json::value* equity_value = story.if_contains("equity");

  json::object out;
  out["pnl"] = money(pnl);
  out["outcome"] = outcome_label(amount_outcome(span));
  out["trades"] = static_cast<std::int64_t>(span.size());
  out["resolved"] = resolved;
  out["wins"] = wins;
  out["losses"] = losses;
  out["winRate"] = resolved > 0 ? whole(double(wins) / double(resolved) * 100.0) : json::value(nullptr);
  out["won"] = money(won);
  // lost sums signed amounts and is shown negated, while avgLoss keeps its sign: losses of -50 and
  // -30 give lost 80 and avgLoss -40.
  out["lost"] = money(-lost);
  out["avgWin"] = win_count > 0 ? money(won / double(win_count)) : json::value(nullptr);
  out["avgLoss"] = loss_count > 0 ? money(lost / double(loss_count)) : json::value(nullptr);
  out["rTotal"] = r_trades > 0 ? money(r_total) : json::value(nullptr);
  out["rTrades"] = r_trades;
  out["pct"] = optional_money(pct);
  out["best"] = std::move(best);
  out["days"] = std::move(days_value);
  out["equity"] = equity_value ? *equity_value : json::value(nullptr);
  out["greenDays"] = green_days;
  return out;
}

// Follows last period's top mistake into this one, so a different mistake that leads now is not
// shown. If it was made 4 times before and in 1 trade now, the result is "repeated" with count 1
// and previous 4; in no trade now, "avoided" with count 0.
json::value mistake_object(const std::map<std::string, std::string>& labels, const std::vector<const Trade*>& span,
                           const std::vector<const Trade*>& before) {
  auto previous = top_mistake(before);
  auto current = top_mistake(span);
  if (!previous && !current) return nullptr;
  json::object out;
  // current holds a value here, because the case where both are empty has already returned.
  if (!previous) {
    out["status"] = "new";
    out["label"] = mistake_label(labels, current->first);
    out["count"] = current->second;
    out["previous"] = 0;
    return out;
  }
  std::int64_t count = 0;
  // Adds one per trade that lists the mistake, however often it is listed, which matches how
  // top_mistake() reached the previous count.
  for (const Trade* t : span)
    count += std::find(t->mistakes.begin(), t->mistakes.end(), previous->first) != t->mistakes.end();
  out["status"] = count > 0 ? "repeated" : "avoided";
  out["label"] = mistake_label(labels, previous->first);
  out["count"] = count;
  out["previous"] = previous->second;
  return out;
}

// Shares are taken over the trades that carry a mindset word, not over the whole span: 3 calm
// trades out of 4 with a word give 75, even if 6 more have none.
json::value mindset_object(const std::vector<const Trade*>& span) {
  std::map<std::string, std::int64_t, std::less<>> counts;
  std::int64_t with_word = 0;
  for (const Trade* t : span)
    if (std::optional<std::string_view> word = trade_mindset(*t)) {
      ++counts[std::string(*word)];
      ++with_word;
    }
  // Guards both the divisions below and the dereference of counts.begin().
  if (with_word == 0) return nullptr;
  auto top = counts.begin();
  for (auto it = counts.begin(); it != counts.end(); ++it)
    if (it->second > top->second) top = it;
  auto calm = counts.find("calm");
  json::object out;
  out["top"] = top->first;
  out["share"] = whole(double(top->second) / double(with_word) * 100.0);
  out["calm"] = calm == counts.end() ? json::value(0) : whole(double(calm->second) / double(with_word) * 100.0);
  return out;
}

}  // namespace

json::value money_value(double value) { return recaps::cents_value(value); }

json::value one_decimal_value(const std::optional<double>& value) {
  if (!value || !std::isfinite(*value)) return nullptr;
  return round_places(*value, 1);
}

json::value optional_int_value(const std::optional<std::int64_t>& value) {
  return value ? json::value(*value) : json::value(nullptr);
}

std::string date_text(Date date) { return goals::period_key("daily", date); }

DayMap group_trades_by_day(const std::vector<Trade>& trades) {
  // This local name hides the chrono days alias inside the function. An entry is created only when
  // a trade is added to it, so no day in the map has an empty list; journal_streak() relies on
  // that.
  DayMap days;
  for (const Trade& t : trades)
    if (auto day = metrics::trade_day_date(t)) days[*day].push_back(&t);
  for (auto& [day, list] : days)
    std::stable_sort(list.begin(), list.end(), [](const Trade* a, const Trade* b) {
      // Times are compared as text, so "9:30" sorts after "10:00" unless the hours are
      // zero-padded.
      std::string_view ta = open_time_text(*a), tb = open_time_text(*b);
      if (ta != tb) return ta < tb;
      return a->row_index < b->row_index;
    });
  return days;
}

std::vector<const Trade*> day_map_trades(const DayMap& days, Date first, Date last) {
  std::vector<const Trade*> out;
  if (last < first) return out;
  for (auto it = days.lower_bound(first); it != days.end() && it->first <= last; ++it)
    out.insert(out.end(), it->second.begin(), it->second.end());
  return out;
}

// Any period but "weekly" is handled as a month, and then last is not used. A first day of
// 2024-03-01 steps back to 2024-02-29, giving 2024-02-01 to 2024-02-29, so month length and leap
// years need no special case.
goals::PeriodSpan previous_period_span(std::string_view period, Date first, Date last) {
  if (period == "weekly") return {Date(sys_days(first) - days(7)), Date(sys_days(last) - days(7))};
  Date before = Date(sys_days(first) - days(1));
  return {before.year() / before.month() / std::chrono::day(1), before};
}

std::optional<std::pair<std::string, std::int64_t>> top_mistake(std::span<const Trade* const> trades) {
  std::map<std::string, std::int64_t, std::less<>> counts;
  for (const Trade* t : trades) {
    // The set drops repeated ids within one trade. A trade listing A twice and two trades listing
    // B once each give A 1 and B 2, so B is returned.
    std::set<std::string_view> seen(t->mistakes.begin(), t->mistakes.end());
    for (std::string_view id : seen) ++counts[std::string(id)];
  }
  if (counts.empty()) return std::nullopt;
  auto top = counts.begin();
  for (auto it = counts.begin(); it != counts.end(); ++it)
    if (it->second > top->second) top = it;
  return std::pair{top->first, top->second};
}

std::string mistake_label(const std::map<std::string, std::string>& labels, std::string_view id) {
  // The labels map has no transparent comparator, so the lookup needs a std::string.
  auto it = labels.find(std::string(id));
  return it == labels.end() ? std::string(id) : it->second;
}

Outcome amount_outcome(std::span<const Trade* const> trades) {
  return recaps::combined_outcome(trades, sum_resolved_pnl(trades));
}

CardServices commitment_services() {
  CardServices services;
  // The lambda captures nothing, so the returned services can be kept and copied freely.
  services.commitment = [](const goals::GoalContext& context, Date first, Date last) {
    return goals::completion_by_kind(context, first, last).score;
  };
  return services;
}

CardServices recap_card_services() {
  CardServices services = commitment_services();
  services.story = [](const ShowcaseInputs& inputs, std::string_view period, Date first, Date last) {
    const goals::GoalInputs& in = inputs.goal_inputs;
    // Any other period takes the weekly story; build_recap_card() has already turned away all but
    // the two names.
    if (period == "monthly")
      return recaps::month_story(in.trades, in.recaps, first, last, in.mistake_tag_labels, in.weekends_allowed);
    return recaps::week_story(in.trades, in.recaps, first, last, in.mistake_tag_labels, in.weekends_allowed);
  };
  return services;
}

std::optional<std::int64_t> rounded_discipline(std::span<const Trade* const> trades, const std::vector<Strategy>& strategies,
                                               const metrics::RuleViolationIndex& violations) {
  return whole_score(metrics::discipline_score(metrics::TradeSpan(trades), strategies, violations).score);
}

PeriodScores period_scores(const ShowcaseInputs& inputs, const DayMap& days, const goals::GoalContext& context,
                           Date first, Date last, const CardServices& services) {
  PeriodScores out;
  std::vector<const Trade*> trades = day_map_trades(days, first, last);
  // Kept unrounded because the Trading score takes it as an input; rounding first would carry the
  // error into that score.
  std::optional<double> discipline =
      metrics::discipline_score(metrics::TradeSpan(trades), inputs.strategies, inputs.violations).score;
  out.discipline = whole_score(discipline);
  std::vector<metrics::TradePnl> pairs;
  for (const Trade* t : trades)
    if (std::optional<double> p = resolved_pnl(*t)) pairs.push_back({t, *p});
  // Without a single resolved trade there is no Trading score, though Discipline may still have
  // one.
  if (!pairs.empty()) out.trading = metrics::trading_score(pairs, discipline).score;
  if (services.commitment) out.commitment = services.commitment(context, first, last);
  return out;
}

std::int64_t journal_streak(const DayMap& days, Date date) {
  std::int64_t streak = 0;
  // upper_bound gives the first day after date, so stepping back before the test lands on date
  // itself or the nearest trading day before it. Days without trades are not in the map and do not
  // break a streak: Monday, Tuesday and Thursday all journalled give 3 from Thursday.
  for (auto it = days.upper_bound(date); it != days.begin();) {
    --it;
    if (!all_journalled(it->second)) break;
    ++streak;
  }
  return streak;
}

std::optional<double> average_execution(std::span<const Trade* const> trades) {
  std::int64_t sum = 0, counted = 0;
  for (const Trade* t : trades) {
    if (!is_journalled(*t)) continue;
    auto level = recaps::trade_level(*t, true);
    // Two checks, because the trade may yield no result at all or a result without a level.
    // Skipped trades do not enter the divisor: levels 3, 4 and 4 average 11 / 3, shown as 3.7.
    if (!level || !level->level) continue;
    sum += *level->level;
    ++counted;
  }
  if (counted == 0) return std::nullopt;
  return round_places(double(sum) / double(counted), 1);
}

json::object score_comparison(const PeriodScores& now, const PeriodScores& previous, ScoreKind kind) {
  std::optional<std::int64_t> a = score_of(now, kind), b = score_of(previous, kind);
  json::object out;
  out["now"] = optional_int(a);
  out["previous"] = optional_int(b);
  // The change comes from the whole numbers already shown, so it agrees with them: 72 against 65
  // gives 7.
  out["change"] = a && b ? json::value(*a - *b) : json::value(nullptr);
  return out;
}

Result<json::object> build_recap_card(const ShowcaseInputs& inputs, std::string_view period, std::string_view key,
                                      const CardServices& services) {
  // Must come before the helpers below, which treat an unknown period as a month or a week without
  // complaint.
  if (period != "weekly" && period != "monthly") return invalid("Recap cards are weekly or monthly");
  auto span = goals::period_span(period, key);
  if (!span) return std::unexpected(span.error());
  const Date first = span->start, last = span->end;
  const goals::PeriodSpan before = previous_period_span(period, first, last);

  const DayMap days = group_trades_by_day(inputs.goal_inputs.trades);
  const std::vector<const Trade*> trades = day_map_trades(days, first, last);
  const std::vector<const Trade*> previous = day_map_trades(days, before.start, before.end);
  // Calling an empty std::function throws, hence the test; the empty object then leads to null or
  // empty story fields.
  const json::object story = services.story ? services.story(inputs, period, first, last) : json::object();

  const goals::GoalContext context = goals::build_goal_context(inputs.goal_inputs);
  auto goal_count = goals::count_period_goals(context, period, key);
  if (!goal_count) return std::unexpected(goal_count.error());

  std::int64_t journalled_days = 0, trading_days = 0;
  std::optional<Date> last_trading_day;
  for (auto it = days.lower_bound(first); it != days.end() && it->first <= last; ++it) {
    ++trading_days;
    journalled_days += all_journalled(it->second);
    // The map ascends, so the last assignment leaves the latest trading day of the period.
    last_trading_day = it->first;
  }

  PeriodScores now = period_scores(inputs, days, context, first, last, services);
  PeriodScores then = period_scores(inputs, days, context, before.start, before.end, services);

  json::object process;
  // The streak may reach back past the start of the period. If the period has no trades, it counts
  // from the latest trading day before it.
  process["journalStreak"] = journal_streak(days, last_trading_day.value_or(last));
  process["journalled"] = json::object{{"days", journalled_days}, {"total", trading_days}};
  process["goals"] = json::object{{"done", goal_count->done}, {"total", goal_count->applicable}};
  process["execution"] = json::object{{"now", one_decimal(average_execution(trades))},
                                      {"previous", one_decimal(average_execution(previous))}};
  process["mistake"] = mistake_object(inputs.goal_inputs.mistake_tag_labels, trades, previous);
  process["mindset"] = mindset_object(trades);
  const json::value* clean = story.if_contains("clean");
  process["clean"] = clean ? *clean : json::value(nullptr);
  process["scores"] = json::object{{"trading", score_comparison(now, then, ScoreKind::Trading)},
                                    {"discipline", score_comparison(now, then, ScoreKind::Discipline)},
                                    {"commitment", score_comparison(now, then, ScoreKind::Commitment)}};

  json::object card;
  card["period"] = period;
  card["key"] = key;
  card["label"] = goals::period_label(period, key);
  card["start"] = date_text(first);
  card["end"] = date_text(last);
  // The first day is passed along with the trades because the opening equity is built from
  // everything before it.
  card["results"] = results_object(inputs, trades, first, story);
  card["process"] = std::move(process);
  return card;
}

bool all_journalled(std::span<const Trade* const> trades) {
  return std::all_of(trades.begin(), trades.end(), [](const Trade* t) { return is_journalled(*t); });
}

}  // namespace quillmark::core::showcase
