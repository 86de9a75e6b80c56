// The story of one trading day, behind the guided daily recap: the day's trades, its net
// result, the best-executed and the best trade, the costliest mistake tag, the journalled
// and clean trades, the quick re-entries after a loss and the impulsive trades.
//
// Pure and never fails; nothing reads the database. Built on every request, kept nowhere.
#pragma once

#include <boost/json/fwd.hpp>

#include <optional>
#include <span>
#include <string_view>

#include "core/recaps/period_story.h"

namespace quillmark::core::recaps {

// The story of the day `day_key` ("%Y-%m-%d", the whole text) from every trade of the
// workspace: {"period": "daily", "trades", "pnl", "outcome", "bestExecution", "bestTrade",
// "costliestMistake", "clean", "journalled", "quickReentries", "impulsive"}. The day's trades
// are those whose trading day is that date, by open time. None when the key is no date.
std::optional<boost::json::object> day_story(std::string_view day_key, std::span<const Trade> trades,
                                             const MistakeLabels& labels);

}  // namespace quillmark::core::recaps
