/*
 * Compares the trader's scores just before a day with those at its end, and tallies how far that
 * day's trades kept to plan, as one JSON object. Both windows are read from a single score book
 * built over the same trades, strategies and rule violations, so they differ only in their end
 * date. A failed load returns its error even when the day is unreadable; with the loads done, an
 * unreadable day gives JSON null.
 */
#include "core/metrics/day_scores.h"

#include <boost/json.hpp>

#include "core/clock.h"
#include "core/journal_rows.h"
#include "core/metrics/day_key.h"
#include "core/metrics/violation_index.h"
#include "core/metrics/window_scores.h"
#include "core/rules/contexts.h"
#include "core/settings.h"
#include "core/wall_clock.h"

namespace quillmark::core::metrics {

namespace bj = boost::json;

namespace {

// An absent score becomes null, which keeps it distinct from a score of 0.
bj::value whole(const std::optional<std::int64_t>& v) { return v ? bj::value(*v) : bj::value(nullptr); }

bj::object before_after(const std::optional<std::int64_t>& before, const std::optional<std::int64_t>& after) {
  return bj::object{{"before", whole(before)}, {"after", whole(after)}};
}

}  // namespace

Result<bj::value> day_scores(Database& db, const std::vector<Trade>& trades, std::string_view day) {
  auto contexts = load_rule_contexts(db);
  if (!contexts) return fail(std::move(contexts.error()));
  auto settings = load_settings(db);
  if (!settings) return fail(std::move(settings.error()));
  const auto index = collect_rule_violations(trades, *contexts, *settings, local_wall_clock(default_clock().now()));
  auto strategies = load_strategies(db);
  if (!strategies) return fail(std::move(strategies.error()));
  auto date = parse_date(day);
  if (!date) return bj::value(nullptr);

  const TradeRefs refs = trade_refs(trades);
  const std::chrono::sys_days after_end{*date};
  // The window ending the day before starts 30 days back.
  const ScoreBook book(refs, *strategies, index, after_end - std::chrono::days{30}, after_end);
  // For 2024-03-31 the book starts at 03-01, and the windows end on 03-30 and 03-31.
  const WindowScores before = book.window(after_end - std::chrono::days{1}), after = book.window(after_end);

  const std::string key = format_date(*date);
  std::int64_t yes = 0, partly = 0, no = 0;
  for (const Trade& t : trades) {
    if (trade_day_key(t) != key) continue;
    const std::string& plan = t.plan_followed;
    // The plan answer outranks the risk flag, which decides only when the plan is none of the
    // three words: "no" with risk followed counts as no. A trade with neither is left out, so the
    // tallies can sum to less than the day's trades.
    if (plan == "yes" || (plan != "partly" && plan != "no" && t.risk_followed == true)) ++yes;
    else if (plan == "partly") ++partly;
    else if (plan == "no" || t.risk_followed == false) ++no;
  }

  auto before_json = trading_score_to_json(before.trading), after_json = trading_score_to_json(after.trading);
  bj::object o;
  o.emplace("window", 30);
  o.emplace("discipline", before_after(before.discipline, after.discipline));
  o.emplace("trading", before_after(before.trading.score, after.trading.score));
  o.emplace("valuesBefore", std::move(before_json.at("values")));
  o.emplace("valuesAfter", std::move(after_json.at("values")));
  o.emplace("plan", bj::object{{"yes", yes}, {"partly", partly}, {"no", no}});
  return bj::value(std::move(o));
}

}  // namespace quillmark::core::metrics
