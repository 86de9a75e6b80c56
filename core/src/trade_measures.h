// Measures of saved trades that the journal, the dashboard, the recap stories and the
// showcase all read the same way: the Execution level of a journalled trade (1 to 5 dots:
// how well the trader followed the plan, with which mindset, and how many mistakes they
// tagged), the time order of trades, and the costliest mistake tag of a group of trades.
// They sit in the foundation because every later folder needs them; the recaps folder,
// whose stories first used them, reaches them through core/recaps/execution_level.h.
//
// Everything here is pure and never fails; nothing reads the database.
#pragma once

#include <boost/json/fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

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

// The plan answer of a saved trade: `planFollowed` when it is exactly "yes", "partly" or
// "no", else the older risk answer (true "yes", false "no"); none when neither is given.
// Points at the trade's text or at static text.
std::optional<std::string_view> plan_answer(const Trade& trade);

// The level of a saved trade: its plan answer, its mindset word (trade_mindset) and the
// length of its mistake list. None when the trade has neither plan nor risk answer.
// Callers decide whether an unjournalled trade shows a level.
std::optional<ExecutionLevel> trade_level(const Trade& trade, bool mindset_on);

// {"level", "score", "provisional", "hint"}, level and score null when none.
boost::json::object execution_level_to_json(const ExecutionLevel& level);

// Whether `a` comes before `b` in time: each trade's key is its entryTime (its date when
// entryTime is empty), trimmed of white space, with every "T" read as a space, compared
// byte by byte (a key that is a prefix of the other first); equal keys put the lower row
// index first. A strict weak order, for stable sorts of trades of any days.
bool compare_trades_by_time(const Trade& a, const Trade& b);

// The mistake tag that cost a group of trades the most.
struct CostliestMistake {
  std::string tag;
  double pnl = 0;  // the total, unrounded
  std::int64_t trades = 0;
  bool operator==(const CostliestMistake&) const = default;
};

// Every trade with a resolved P&L adds it, and one trade, to each distinct id of its
// mistake list. Of the ids whose total is below zero: the lowest total (IEEE total order),
// then the most trades, then the first id in byte order. None when no total is below zero.
std::optional<CostliestMistake> tag_totals(std::span<const Trade* const> trades);

// {"tag", "pnl" (to the cent; null when not finite), "trades"}, or null for none.
boost::json::value costliest_mistake_to_json(const std::optional<CostliestMistake>& costliest);

}  // namespace recaps
}  // namespace quillmark::core
