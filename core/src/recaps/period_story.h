// The story of a week (and the base of a month's): the trading days of a span with their
// results, the net result, the best trade, the best and worst day, plan adherence against
// the span before, the most frequent mistake, the clean trades, quick re-entries after a
// loss and impulsive trades; the answers of the daily recaps written in the span, the lines
// that recur across them and whether each focus was kept; and up to three focus
// suggestions for the next period. The guided weekly recap plays it; the month story and
// the showcase's cards build on it.
//
// Everything here is pure and never fails; nothing reads the database. A story is built
// on every request and kept nowhere.
#pragma once

#include <boost/json/fwd.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/goals/recaps.h"
#include "core/recaps/measures.h"

namespace quillmark::core::recaps {

// Mistake tag id -> its label, as load_mistake_tag_labels gives them.
using MistakeLabels = std::map<std::string, std::string>;

// How closely the trades followed the plan: "yes" 1, "partly" 0.5, "no" 0, any other
// answer the older risk flag (true 1, false 0, unset leaves the trade out); the mean as a
// percentage with one decimal (halves away from zero). None when no trade counts. Trades
// need not be journalled.
std::optional<double> plan_adherence(TradeSpan trades);

// The mean Execution level (mindset question on) of the journalled trades that have one,
// rounded to a whole level; none without such a trade.
std::optional<std::int64_t> period_level(TradeSpan trades);

// The lines of an answer: split at line feeds, each trimmed of white space (a carriage
// return too), empty ones dropped; order and repeats kept.
std::vector<std::string> recap_lines(std::string_view text);

// A line that came back in several recaps: as first written, and in how many recaps.
struct RepeatedLine {
  std::string text;
  std::int64_t count = 0;
  bool operator==(const RepeatedLine&) const = default;
};

enum class RecapAnswer { WentWell, Improve };

// The lines of one answer that occur in two or more of the recaps, letter case ignored
// (full lower-casing), once per recap: each recap's distinct lines visited in byte order,
// the first spelling met kept. Most frequent first, then by text byte by byte.
std::vector<RepeatedLine> repeated_lines(std::span<const goals::Recap* const> recaps, RecapAnswer answer);

// The trades a period story is told from: those of the period and of the span before,
// each as trades_in_span orders them.
struct StoryTrades {
  TradeRefs current;
  TradeRefs previous;
};

// The story of first..last compared with previous_first..previous_last, as a JSON object
// with the keys "period" (the kind, written as given), "days", "pnl", "outcome", "trades",
// "tradeList", "bestTrade", "bestDay", "worstDay", "discipline", "topMistake", "clean",
// "previousClean", "quickReentries", "impulsive", "suggestions", "recapped", "answers",
// "repeated". `trades` is every trade of the workspace; `recaps` every recap, stored then
// legacy (daily recaps anywhere in the list tell which days were recapped and whether a
// focus was kept). `weekends_allowed` decides which daily recap follows up on a focus.
boost::json::object period_story(std::string_view kind, std::span<const Trade> trades,
                                 std::span<const goals::Recap> recaps, Date first, Date last, Date previous_first,
                                 Date previous_last, const MistakeLabels& labels, bool weekends_allowed);

// The same story from trades already taken for the two spans.
boost::json::object period_story(std::string_view kind, const StoryTrades& trades,
                                 std::span<const goals::Recap> recaps, Date first, Date last,
                                 const MistakeLabels& labels, bool weekends_allowed);

// The story of kind "weekly" of first..last, compared with the seven days before each.
boost::json::object week_story(std::span<const Trade> trades, std::span<const goals::Recap> recaps, Date first,
                               Date last, const MistakeLabels& labels, bool weekends_allowed);

}  // namespace quillmark::core::recaps
