// The Execution level of a journalled trade (1 to 5 dots): how well the trader followed the
// plan, with which mindset, and how many mistakes they tagged, as the journal card, the
// dashboard's recent trades, the recap stories and the showcase all show it. Also the walk
// over the recap list that yields the days with a written daily recap.
//
// Everything here is pure and never fails; nothing reads the database.
#pragma once

#include <boost/json/fwd.hpp>

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "core/goals/recaps.h"

namespace quillmark::core {

struct Trade;

namespace recaps {

// The level with the points behind it. `level` and `score` are none when the plan
// question is unanswered. `hint` points at static text: one of "Answer the plan question to
// see it", "Add mindset to lock it in", "Clean execution", "Mindset held it back",
// "Mistake tags lower it", "Following your plan fully lifts it".
struct ExecutionLevel {
  std::optional<int> level;  // 1 to 5
  std::optional<int> score;  // 0 to 100
  bool provisional = false;  // the mindset question is on and unanswered, or the plan is
  std::string_view hint;
  bool operator==(const ExecutionLevel&) const = default;
};

// Points: plan "no" 20, "partly" 45, "yes" 70 (exact words; anything else leaves the plan
// unanswered); mindset with the question on: "calm" 30, "hesitant" 15, "impulsive" 5,
// "tilted" 0, any other word 15, none ("") 15 and provisional; with it off 30; minus 10 per
// mistake for at most three. Level 5 from 90, 4 from 80, 3 from 65, 2 from 45, else 1;
// `score` is the points, at least 0.
ExecutionLevel execution_level(std::string_view plan, std::string_view mindset, std::size_t mistakes,
                               bool mindset_on);

// The level of a saved trade: its plan answer (`planFollowed` when "yes", "partly" or "no",
// else the older risk answer: true "yes", false "no"), its mindset word (trade_mindset) and
// the length of its mistake list. None when the trade has neither plan nor risk answer.
// Callers decide whether an unjournalled trade shows a level.
std::optional<ExecutionLevel> trade_level(const Trade& trade, bool mindset_on);

// {"level", "score", "provisional", "hint"}, level and score null when none.
boost::json::object execution_level_to_json(const ExecutionLevel& level);

// A step over a recap list: from `position` on, the first daily recap that is closed
// (Recap::is_closed; legacy recaps count by the same rule). Returns its period key and
// moves `position` past it; none, with `position` at the end, when no such recap is left.
// The view points into the list.
std::optional<std::string_view> next_written_daily_recap(std::span<const goals::Recap> recaps,
                                                         std::size_t& position);

}  // namespace recaps
}  // namespace quillmark::core
