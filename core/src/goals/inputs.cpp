/*
 * Six loads run one after another, each moved into a single GoalInputs, and the first error is
 * passed on in its place, so a half-filled value never leaves. The settings come last because
 * nothing before them needs them.
 */
#include "core/goals/inputs.h"

#include <boost/json.hpp>

#include "core/journal/tags.h"
#include "core/model.h"
#include "core/settings.h"
#include "core/trading_day.h"

namespace quillmark::core::goals {

bool daily_goals_weekends(const boost::json::object& settings) {
  // A missing setting gives a null pointer, so that is tested first, and get_bool needs is_bool to
  // hold before it.
  const boost::json::value* v = settings.if_contains("dailyGoalsWeekends");
  return v && v->is_bool() && v->get_bool();
}

Result<GoalInputs> load_goal_inputs(Database& db, const Clock& clock) {
  GoalInputs in;
  auto trades = load_trades(db);
  if (!trades) return fail(std::move(trades.error()));
  in.trades = std::move(*trades);
  auto goals = load_personal_goals(db);
  if (!goals) return fail(std::move(goals.error()));
  in.goals = std::move(*goals);
  auto recaps = load_recaps(db);
  if (!recaps) return fail(std::move(recaps.error()));
  in.recaps = std::move(*recaps);
  auto checks = load_goal_checks(db);
  if (!checks) return fail(std::move(checks.error()));
  in.checks = std::move(*checks);
  auto labels = journal::load_mistake_tag_labels(db);
  if (!labels) return fail(std::move(labels.error()));
  in.mistake_tag_labels = std::move(*labels);
  auto settings = load_settings(db);
  if (!settings) return fail(std::move(settings.error()));
  // Both values come from the same settings object, so the weekend switch and the day cannot
  // disagree.
  in.weekends_allowed = daily_goals_weekends(*settings);
  in.today = current_trading_day(*settings, clock);
  return in;
}

}  // namespace quillmark::core::goals
