// One showcase card as the showcase screen draws its tile: the stored card, the unlocked
// achievements earned on what it shows, and its figures. A trade or lesson card shows the
// trade (symbol, side, time, result, setup, R); a daily, weekly or monthly card shows the
// period's label, dates, result and number of trades, and with the "process" style the
// journal streak, the average Execution and the Discipline score against the span before.
// Each view also names the month the showcase files the card under.
//
// Pure: everything comes from records the caller loaded; nothing here fails.
#pragma once

#include <boost/json/object.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/journal_rows.h"
#include "core/metrics/violation_index.h"
#include "core/showcase/card_data.h"
#include "core/showcase/store.h"
#include "core/trade.h"

namespace quillmark::core::showcase {

// (source kind, source reference) -> the unlocked achievement keys earned on that trade,
// week or month, in evaluation order.
using SubjectMap = std::map<std::pair<std::string, std::string>, std::vector<std::string>>;

// The trades by rowIndex. A card or an achievement names its trade by the rowIndex in
// decimal; find_trade reads that text back.
using TradeIndex = std::unordered_map<std::int64_t, const Trade*>;

TradeIndex index_trades(const std::vector<Trade>& trades);

// The trade whose rowIndex written in decimal (a minus sign when negative, no leading
// zeros) is exactly `reference`; nullptr when none is.
const Trade* find_trade(const TradeIndex& trades, std::string_view reference);

// What a card's tile is drawn from besides the card itself.
struct CardViewContext {
  const SubjectMap& subjects;
  const TradeIndex& trades;
  const DayMap& days;
  const std::vector<Strategy>& strategies;
  const metrics::RuleViolationIndex& violations;
};

// The card's view, keys in this order: the ten stored fields, "badges", then "trade" (trade
// and lesson cards) or "recap" and, for the "process" style, "process" (period cards), and
// "month". Nothing when the card's trade no longer exists or its period key does not read.
std::optional<boost::json::object> card_view(const ShowcaseCard& card, const CardViewContext& context);

}  // namespace quillmark::core::showcase
