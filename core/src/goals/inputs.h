// What goals are judged from: every trade, every personal goal with its versions, every
// recap (journal days standing in for daily recaps included), every goal answer, the
// mistake tag labels the recap stories name, today's trading day and whether daily goals
// count at weekends. Every goals and recaps reply loads these once, in one fixed order,
// and evaluates from them (core/goals/evaluation.h).
#pragma once

#include <boost/json/fwd.hpp>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/error.h"
#include "core/goals/recaps.h"
#include "core/goals/records.h"
#include "core/trade.h"

namespace quillmark::core::goals {

// Owns what was loaded; a goal context (core/goals/evaluation.h) refers into it.
struct GoalInputs {
  std::vector<Trade> trades{};                               // load_trades, in its order
  std::vector<PersonalGoal> goals{};                         // removed ones included
  std::vector<Recap> recaps{};                               // stored, then legacy ones
  GoalCheckMap checks{};                                     // (goal id, period key) -> done
  std::map<std::string, std::string> mistake_tag_labels{};   // tag id -> label
  std::chrono::year_month_day today{};                       // the current trading day
  bool weekends_allowed = false;                             // daily goals count at weekends
};

// True only when the setting "dailyGoalsWeekends" is the JSON boolean true; missing, the
// text "true" or any other value count as weekends off.
bool daily_goals_weekends(const boost::json::object& settings);

// Loads the trades, goals, recaps, goal answers, mistake tag labels and settings, in that
// order; the settings give both the weekend switch and today (current_trading_day at the
// clock's present moment). The first failing load is the result; nothing partial.
Result<GoalInputs> load_goal_inputs(Database& db, const Clock& clock);

}  // namespace quillmark::core::goals
