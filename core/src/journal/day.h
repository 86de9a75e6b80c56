// One trading day as the journal session walks it: the day's trades in time order, each
// with its figures, outcome, Execution grade and warnings (right after a loss, the fourth
// trade and later, a broken account rule, outside the trading hours), and for the day its
// P&L, outcome, counts, costliest mistake tag and warnings (a quick re-entry after a loss,
// a run of losses, a broken rule).
//
// A pure computation over the loaded trade list; it reads no table and never fails.
#pragma once

#include <boost/json/fwd.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/model.h"
#include "core/rules/contexts.h"
#include "core/wall_clock.h"

namespace quillmark::core::journal {

// "1st", "2nd", "3rd", "4th", "11th", "12th", "13th", "21st", "111th".
std::string ordinal(std::int64_t n);

// The day `date` (a trading day "YYYY-MM-DD" as the page sends it) of `account_id` ("all"
// for every account) over `trades` as load_trades returns them, with `contexts` the rule
// inputs of every account and `now` the trader's local date and time:
// {date, today, recent, pnl, outcome, count, journalled, clean, costliestMistake, trades,
// flags}. A trade belongs to the day when its trading day (trade_day_key) is the date text
// exactly. The rules are evaluated only when the day has trades, once for each account of
// the day that has a context, over the whole list. A text that does not read as a time
// only switches off what needs it (no gap flag, no held time, `recent` false).
boost::json::object build_journal_day(const std::vector<Trade>& trades, std::string_view account_id,
                                      std::string_view date, const RuleContexts& contexts, const WallClock& now,
                                      bool mindset_on);

}  // namespace quillmark::core::journal
