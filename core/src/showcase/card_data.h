// The figures of a weekly or monthly recap card ("Results" and "Process"), and the pieces
// they share with the achievements: the day map, the trades of a span, the span before,
// the period scores, the journal streak and the average Execution level.
//
// Nothing here reads the database: callers hand in a loaded ShowcaseInputs.
#pragma once

#include <boost/json/object.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/goals/evaluation.h"
#include "core/goals/periods.h"
#include "core/outcome.h"
#include "core/recaps/month_story.h"
#include "core/showcase/inputs.h"

namespace quillmark::core::showcase {

using Date = std::chrono::year_month_day;

// Trading day -> that day's trades, days ascending; within a day by time text (entryTime,
// else date) byte by byte, then rowIndex, stably. Trades whose day does not read as a date
// sit on no day.
using DayMap = std::map<Date, std::vector<const Trade*>>;

DayMap group_trades_by_day(const std::vector<Trade>& trades);

// The trades of every day of the map from first to last inclusive, in map order.
std::vector<const Trade*> day_map_trades(const DayMap& days, Date first, Date last);

// The span before first..last: for "weekly" both days 7 earlier; otherwise the month that
// holds the day before `first`, from its first day to the day before `first`.
goals::PeriodSpan previous_period_span(std::string_view period, Date first, Date last);

// The most frequent mistake id (each trade counts each distinct id once; ties to the id
// first in byte order) with its count; none when no trade has a mistake.
std::optional<std::pair<std::string, std::int64_t>> top_mistake(std::span<const Trade* const> trades);

// The label of a mistake id, or the id itself when the labels lack it.
std::string mistake_label(const std::map<std::string, std::string>& labels, std::string_view id);

// The recap stories' measures: the summed resolved P&L to the cent, plan adherence and the
// starting balance of the accounts that traded (core/recaps/).
using recaps::accounts_starting_balance;
using recaps::plan_adherence;
using recaps::sum_resolved_pnl;

// Green, flat or red of the trades' summed P&L (recaps::combined_outcome).
Outcome amount_outcome(std::span<const Trade* const> trades);

// What the card takes from elsewhere: the story of a week or month (its "bestTrade",
// "days", "equity" and "clean"), and the combined Commitment score of a date range.
// Either may be left empty: the story then reads as an empty object and Commitment as none.
struct CardServices {
  std::function<boost::json::object(const ShowcaseInputs&, std::string_view period, Date first, Date last)> story;
  std::function<std::optional<std::int64_t>(const goals::GoalContext&, Date first, Date last)> commitment;
};

// The Commitment score of the goals over a date range (completion_by_kind); no story.
CardServices commitment_services();

// What the card command uses: the week's or month's story (week_story, month_story) and
// the Commitment score of commitment_services().
CardServices recap_card_services();

struct PeriodScores {
  std::optional<std::int64_t> trading;
  std::optional<std::int64_t> discipline;
  std::optional<std::int64_t> commitment;
  bool operator==(const PeriodScores&) const = default;
};

// The Discipline score of the trades as a whole number; none when it has no score.
std::optional<std::int64_t> rounded_discipline(std::span<const Trade* const> trades, const std::vector<Strategy>& strategies,
                                               const metrics::RuleViolationIndex& violations);

// Trading, Discipline and Commitment of the trades and goals of first..last.
PeriodScores period_scores(const ShowcaseInputs& inputs, const DayMap& days, const goals::GoalContext& context,
                           Date first, Date last, const CardServices& services = {});

// Trading days in a row, walking back from `date` (or the last trading day before it), on
// which every trade is journalled.
std::int64_t journal_streak(const DayMap& days, Date date);

// Mean Execution level of the journalled trades that have one, one decimal; none without.
std::optional<double> average_execution(std::span<const Trade* const> trades);

enum class ScoreKind { Trading, Discipline, Commitment };

// {"now", "previous", "change"}: integers or null; change only when both are present.
boost::json::object score_comparison(const PeriodScores& now, const PeriodScores& previous, ScoreKind kind);

// The card of a week or month: {period, key, label, start, end, results, process}. Fails
// on any period but "weekly" and "monthly", on a key that does not span, and when the
// period's goals cannot be counted.
Result<boost::json::object> build_recap_card(const ShowcaseInputs& inputs, std::string_view period,
                                             std::string_view key, const CardServices& services = {});

// True when every trade of the list is journalled (an empty list is).
bool all_journalled(std::span<const Trade* const> trades);

// The JSON forms of card figures: an amount rounded to cents, a figure with one decimal,
// an optional whole number; null for none or a number that is not finite.
boost::json::value money_value(double value);
boost::json::value one_decimal_value(const std::optional<double>& value);
boost::json::value optional_int_value(const std::optional<std::int64_t>& value);

// The day as "%Y-%m-%d".
std::string date_text(Date date);

}  // namespace quillmark::core::showcase
