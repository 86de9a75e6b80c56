// What the recap screens read for one period: the recap detail (core/goals/recap_detail.h)
// with the story of its day, week or month, the starting balance the month's equity line
// is drawn from, and for a day how it moved the discipline and trading scores.
#pragma once

#include <boost/json/object.hpp>

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/goals/inputs.h"
#include "core/goals/recap_detail.h"

namespace quillmark::core {

class Database;

namespace recaps {

// Tells the story of a period: day_story for "daily" (null when it has none), week_story
// for "weekly" and month_story for "monthly", from the inputs' trades, recaps, mistake
// labels and weekend switch.
goals::RecapStoryTeller recap_story_teller();

// The recap detail with its story, and:
//  - for exactly "monthly", "startingBalance" last in the story's "equity" (created where
//    missing): the starting balance of the accounts that traded, or null when they have
//    none or it is not a finite number;
//  - for exactly "daily" with a story object, "scores" last in the story: the day's score
//    change (metrics::day_scores over the inputs' trades), whose failure is the result.
// Fails first with the period's own error. Reads the database only for the day's scores;
// the caller holds the state lock.
Result<boost::json::object> recap_payload(Database& db, const goals::GoalInputs& inputs,
                                          const std::map<std::string, double, std::less<>>& starting_balances,
                                          std::string_view period, std::string_view key);

}  // namespace recaps
}  // namespace quillmark::core
