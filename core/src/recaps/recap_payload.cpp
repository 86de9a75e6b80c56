/*
 * Builds one period's payload by handing goals::recap_detail a story teller, then adding the
 * figures the story functions do not supply. The teller picks the day, week or month story from
 * the kind it is given. Additions are written in place into the detail that is returned, so a
 * failed score read replaces the whole payload with its error.
 */
#include "core/recaps/recap_payload.h"

#include <boost/json.hpp>

#include <cmath>

#include "core/metrics/day_scores.h"
#include "core/recaps/day_story.h"
#include "core/recaps/month_story.h"
#include "core/recaps/period_story.h"

namespace quillmark::core::recaps {

namespace bj = boost::json;

goals::RecapStoryTeller recap_story_teller() {
  return [](const goals::GoalInputs& in, std::string_view kind, std::string_view key,
            goals::PeriodSpan span) -> bj::value {
    if (kind == "daily") {
      std::optional<bj::object> story = day_story(key, in.trades, in.mistake_tag_labels);
      return story ? bj::value(std::move(*story)) : bj::value(nullptr);
    }
    if (kind == "weekly")
      return week_story(in.trades, in.recaps, span.start, span.end, in.mistake_tag_labels, in.weekends_allowed);
    // Every kind other than "daily" and "weekly" falls through to the month story.
    return month_story(in.trades, in.recaps, span.start, span.end, in.mistake_tag_labels, in.weekends_allowed);
  };
}

Result<bj::object> recap_payload(Database& db, const goals::GoalInputs& inputs,
                                 const std::map<std::string, double, std::less<>>& starting_balances,
                                 std::string_view period, std::string_view key) {
  auto detail = goals::recap_detail(inputs, period, key, recap_story_teller());
  if (!detail) return detail;
  // This refers into the detail, so the edits below change what is returned; an absent key is
  // inserted as null.
  bj::value& story = (*detail)["story"];

  if (period == "monthly") {
    const std::optional<double> balance = accounts_starting_balance(inputs.trades, starting_balances);
    // A month without a story object still needs a place for the balance, so an empty object takes
    // over.
    if (!story.is_object()) story = bj::object();
    bj::value& equity = story.as_object()["equity"];
    if (!equity.is_object()) equity = bj::object();
    equity.as_object()["startingBalance"] =
        balance && std::isfinite(*balance) ? bj::value(*balance) : bj::value(nullptr);
  } else if (period == "daily" && story.is_object()) {
    auto scores = metrics::day_scores(db, inputs.trades, key);
    if (!scores) return std::unexpected(scores.error());
    story.as_object()["scores"] = std::move(*scores);
  }
  return detail;
}

}  // namespace quillmark::core::recaps
