/*
 * The reply for one period is assembled from inputs already in memory. The key is parsed first,
 * and its span then drives the neighbours, due day, summary and story. Days differ from weeks and
 * months: they step between trading days, list their trades and carry a focus over, while the
 * others step by the calendar.
 */
#include "core/goals/recap_detail.h"

#include <boost/json.hpp>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "core/day_key.h"
#include "core/goals/evaluation.h"
#include "core/goals/recaps.h"
#include "core/goals/summary.h"
#include "core/money.h"
#include "core/pnl.h"
#include "core/trade_journal.h"
#include "core/wall_clock.h"

namespace quillmark::core::goals {

namespace json = boost::json;
using Date = std::chrono::year_month_day;

namespace {

// Used when no recap matches, so that the reply's recap still names its period.
Recap empty_recap(std::string_view kind, std::string_view key) {
  Recap recap;
  recap.period = std::string(kind);
  recap.period_key = std::string(key);
  return recap;
}

json::value optional_date(const std::optional<Date>& day) {
  return day ? json::value(format_date(*day)) : json::value(nullptr);
}

// The trading days to step between: every day with a trade up to today, and today.
void day_neighbours(const GoalInputs& inputs, Date day, std::optional<Date>& previous, std::optional<Date>& next) {
  // Keeps the closest day on each side, whatever order the days arrive in; the day itself is
  // neither. For 5 February with trades on the 1st and 2nd and today the 7th, previous is the 2nd
  // and next the 7th.
  auto consider = [&](Date d) {
    if (d < day && (!previous || d > *previous)) previous = d;
    if (d > day && (!next || d < *next)) next = d;
  };
  // Today is offered even without a trade, so it can still be stepped to.
  consider(inputs.today);
  for (const Trade& t : inputs.trades)
    if (auto d = trade_day_date(t); d && *d <= inputs.today) consider(*d);
}

json::array day_trades(const GoalInputs& inputs, std::string_view key) {
  std::vector<const Trade*> day;
  for (const Trade& t : inputs.trades)
    if (trade_day_key(t) == key) day.push_back(&t);
  // Trades equal in both time and row index keep their order in the inputs, because the sort is
  // stable.
  std::stable_sort(day.begin(), day.end(), [](const Trade* a, const Trade* b) {
    const std::string_view ta = open_time_text(*a), tb = open_time_text(*b);
    if (ta != tb) return ta < tb;
    return a->row_index < b->row_index;
  });
  json::array out;
  out.reserve(day.size());
  for (const Trade* t : day) out.push_back(recap_trade_json(*t));
  return out;
}

}  // namespace

// The result may point into the trade's own text, so it must not outlive the trade.
std::optional<std::string_view> recap_plan_answer(const Trade& trade) {
  const std::string_view plan = trade.plan_followed;
  if (plan == "yes" || plan == "partly" || plan == "no") return plan;
  // Also reached when the plan text is something other than the three answers, not only when it is
  // empty.
  if (!trade.risk_followed) return std::nullopt;
  return *trade.risk_followed ? "yes" : "no";
}

json::object recap_trade_json(const Trade& trade) {
  json::object out;
  out["rowIndex"] = trade.row_index;
  out["time"] = clock_text(open_time_text(trade));
  out["symbol"] = trade.symbol;
  out["side"] = normalize_side(trade.side);
  out["accountId"] = trade.account;
  const std::optional<double> pnl = resolved_pnl(trade);
  // NAN stands for an unresolved amount, so the one isfinite test below turns both that and a
  // non-finite amount into null. Adding 0.0 changes a negative zero to plain zero: -0.004 rounds
  // to -0.0 and would otherwise be written with its sign.
  const double cents = pnl ? round_places(*pnl, 2) + 0.0 : NAN;
  out["pnl"] = std::isfinite(cents) ? json::value(cents) : json::value(nullptr);
  write_outcome_field(out, pnl ? trade_outcome(trade) : std::nullopt);
  out["journalled"] = is_journalled(trade);
  const std::optional<std::string_view> plan = recap_plan_answer(trade);
  out["plan"] = plan ? json::value(*plan) : json::value(nullptr);
  return out;
}

Result<json::object> recap_detail(const GoalInputs& inputs, std::string_view kind, std::string_view key,
                                  const RecapStoryTeller& story) {
  auto span = period_span(kind, key);
  if (!span) return std::unexpected(span.error());

  Recap recap = empty_recap(kind, key);
  // Stored recaps precede legacy ones in the inputs, so stopping at the first match lets a stored
  // recap win. It is copied, leaving the inputs unchanged.
  for (const Recap& r : inputs.recaps)
    if (r.period == kind && r.period_key == key) {
      recap = r;
      break;
    }

  std::optional<Date> previous, next;
  const bool daily = kind == "daily";
  if (daily) {
    day_neighbours(inputs, span->start, previous, next);
  } else {
    // One day outside the span is enough to identify the neighbouring period, as neighbour_key
    // turns it into a key. For 2024-W06, 4 February gives 2024-W05; 12 February gives 2024-W07,
    // but only once today has reached it.
    previous = add_days(span->start, -1);
    if (Date after = add_days(span->end, 1); after <= inputs.today) next = after;
  }
  auto neighbour_key = [&](const std::optional<Date>& day) -> json::value {
    if (!day) return nullptr;
    return daily ? optional_date(day) : json::value(period_key(kind, *day));
  };

  // A JSON object keeps its keys in insertion order, so moving these assignments changes the order
  // of the reply.
  json::object out;
  // A recap that is not closed is reported as not late, even when its due day has passed.
  out["late"] = recap.is_closed() && recap_is_late(recap);
  out["due"] = format_date(recap_due(kind, span->end));
  out["recap"] = recap_to_json(recap);
  out["label"] = period_label(kind, key);
  out["start"] = format_date(span->start);
  out["end"] = format_date(span->end);
  out["summary"] = period_summary(inputs.trades, span->start, span->end, inputs.mistake_tag_labels);
  out["trades"] = daily ? day_trades(inputs, key) : json::array();
  out["previous"] = neighbour_key(previous);
  out["next"] = neighbour_key(next);
  out["previousFocus"] =
      daily ? previous_focus_json(previous_focus(inputs.recaps, key, inputs.weekends_allowed)) : json::value(nullptr);
  // Calling an empty std::function throws, so a missing teller is tested for first.
  out["story"] = story ? story(inputs, kind, key, *span) : json::value(nullptr);
  return out;
}

}  // namespace quillmark::core::goals
