// The story of a month, behind the guided monthly recap: the period story of the month
// compared with the month before, its weeks (each with its result, level, discipline and
// whether the week was recapped), what the month's equity line starts from, and in place of
// the daily answers those of the month's weekly recaps. Also the summed starting balance of
// the accounts that traded, from which the equity line is drawn.
//
// Pure and never fails; nothing reads the database. Built on every request, kept nowhere.
#pragma once

#include <boost/json/fwd.hpp>

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>

#include "core/recaps/period_story.h"

namespace quillmark::core::recaps {

// The monthly story of first..last (a calendar month, both days inclusive) from every
// trade and recap of the workspace: period_story of kind "monthly" against the month that
// holds the day before `first`, its "answers" replaced by those of the weekly recaps whose
// Thursday falls in the month, then "weeks" (the month's ISO weeks that have trades, cut at
// the month's edges) and "equity" ({"before", "previous", "previousPnl"}) appended.
boost::json::object month_story(std::span<const Trade> trades, std::span<const goals::Recap> recaps, Date first,
                                Date last, const MistakeLabels& labels, bool weekends_allowed);

// The sum of the starting balances of the distinct accounts of the trades (an empty
// account is one account), added in account byte order. None for no trades, or when any of
// those accounts has no starting balance. The sum is not checked for being finite.
std::optional<double> accounts_starting_balance(TradeSpan trades,
                                                const std::map<std::string, double, std::less<>>& balances);
std::optional<double> accounts_starting_balance(std::span<const Trade> trades,
                                                const std::map<std::string, double, std::less<>>& balances);

}  // namespace quillmark::core::recaps
