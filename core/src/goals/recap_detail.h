// The detail of one recap period (a day, an ISO week or a month) as the recap screens read
// it in one reply: the saved recap or an empty one, whether it is late and when it is due,
// the period's label, span and figures, the day's trades, the periods to step back and
// forward to, the focus carried over from the day before, and the story of the period.
//
// Built from goal inputs the caller has loaded; nothing here reads the database. The story
// is told by the recap stories, which sit above the goals: the caller hands in how to tell
// it.
#pragma once

#include <boost/json/object.hpp>

#include <functional>
#include <string_view>

#include "core/error.h"
#include "core/goals/inputs.h"
#include "core/goals/periods.h"

namespace quillmark::core::goals {

// Tells the story of a period from the inputs (kind, key, span already checked).
using RecapStoryTeller =
    std::function<boost::json::value(const GoalInputs&, std::string_view kind, std::string_view key, PeriodSpan span)>;

// The plan answer of a trade as a recap lists it: its planFollowed when exactly "yes",
// "partly" or "no"; else the older risk answer (true "yes", false "no"); none when unset.
std::optional<std::string_view> recap_plan_answer(const Trade& trade);

// One trade of a day as the recap lists it: "rowIndex", "time" (HH:MM of its open time),
// "symbol", "side" (normalised), "accountId", "pnl" (to the cent, null when unresolved),
// "outcome" (null when unresolved), "journalled", "plan" (recap_plan_answer or null).
boost::json::object recap_trade_json(const Trade& trade);

// The detail, keys in this order: "late", "due", "recap", "label", "start", "end",
// "summary", "trades", "previous", "next", "previousFocus", "story".
//  - recap: the first recap of the inputs of that period and key, else an empty one;
//  - late: the recap counts as written and was first written after its due day;
//  - trades: for a day, the trades whose day text is the key exactly, by open time text
//    byte by byte, then row index; for a week or month always the empty list;
//  - previous/next: for a day, the nearest trading day before and after it, among the days
//    with trades up to today and today itself; for a week or month, the period before,
//    and the period after unless it starts after today;
//  - previousFocus: for a day, the focus set by the recap of the trading day before;
//  - story: what `story` tells, or null without a teller.
// Fails only with the period's own error (core/goals/periods.h).
Result<boost::json::object> recap_detail(const GoalInputs& inputs, std::string_view kind, std::string_view key,
                                         const RecapStoryTeller& story = {});

}  // namespace quillmark::core::goals
