// The counts behind the eleven tiered achievements (journalled trades, plan followed,
// clean executions, stops set, strategies with 20 trades, journal and rule streaks, weekly
// recaps in a row, weeks with every weekly goal hit, days without repeating a mistake,
// screenshots), each with the date its count first reached 1, 2, 3, ... up to its gold
// threshold. Also the recap lists that the one-off recap achievements read.
//
// Pure: recomputed from the loaded record at every evaluation, never fails.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/goals/evaluation.h"
#include "core/showcase/card_data.h"
#include "core/showcase/inputs.h"

namespace quillmark::core::showcase {

struct ProgressMark {
  std::string date;  // YYYY-MM-DD; a weekly recap's date key for the recap run
  std::optional<std::pair<std::string, std::string>> reference;  // (period, key) of the week behind it
  bool operator==(const ProgressMark&) const = default;
};

// Mark k holds when the count first reached k; never more than `cap` marks.
struct TierProgress {
  std::vector<ProgressMark> marks;
  std::uint64_t cap = 1;
  bool operator==(const TierProgress&) const = default;
};

// Achievement id -> its progress; the eleven tiered ids in byte order.
using TierProgressMap = std::map<std::string, TierProgress, std::less<>>;

// Appends copies of (date, reference) until there are min(cap, count) marks.
void mark_progress(TierProgress& progress, std::uint64_t count, std::string_view date,
                   const std::optional<std::pair<std::string, std::string>>& reference = std::nullopt);

TierProgressMap count_tiered_progress(const ShowcaseInputs& inputs, const DayMap& days);
// The same with the goal context of the inputs already built.
TierProgressMap count_tiered_progress(const ShowcaseInputs& inputs, const DayMap& days,
                                      const goals::GoalContext& context);

// A recap's `written` date as stored; else the last day of its period; "" when that does
// not span.
std::string recap_date_key(const goals::Recap& recap);

// The daily recaps by period key (byte order, stable), whatever their content.
std::vector<const goals::Recap*> daily_recaps_by_key(std::span<const goals::Recap> recaps);

// The recaps of exactly this period kind that count as written and whose key spans, each
// with the first day of its period, by that day (stable).
std::vector<std::pair<Date, const goals::Recap*>> dated_recaps_of_period(std::span<const goals::Recap> recaps,
                                                                         std::string_view period);

}  // namespace quillmark::core::showcase
