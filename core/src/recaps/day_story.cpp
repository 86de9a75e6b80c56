/*
 * Builds the JSON recap of a single day. The key is parsed first, then the day's trades are picked
 * once and that same ordered selection feeds every figure. One pass lists the trades, finds the
 * best-executed one and counts impulsive ones; shared measures supply the rest.
 */
#include "core/recaps/day_story.h"

#include <boost/json.hpp>

#include "core/pnl.h"
#include "core/trade.h"
#include "core/trade_journal.h"
#include "core/trade_measures.h"
#include "core/wall_clock.h"

namespace quillmark::core::recaps {

namespace bj = boost::json;

std::optional<bj::object> day_story(std::string_view day_key, std::span<const Trade> trades,
                                    const MistakeLabels& labels) {
  const auto day = parse_date(day_key);
  if (!day) return std::nullopt;
  const TradeRefs day_trades = trades_in_span(trades, *day, *day);

  bj::array items;
  items.reserve(day_trades.size());
  const Trade* best_executed = nullptr;
  // Compared only once best_executed is set, so the first trade with a level is taken whatever
  // that level is.
  int best_level = 0;
  std::int64_t impulsive = 0;
  for (const Trade* t : day_trades) {
    items.push_back(trade_list_item(*t));
    // Of equal levels the earlier trade stays. The mindset question counts as on here,
    // whatever the trader's journal card shows.
    if (is_journalled(*t))
      if (auto level = trade_level(*t, true); level && level->level && (!best_executed || *level->level > best_level)) {
        best_executed = t;
        best_level = *level->level;
      }
    const auto mindset = trade_mindset(*t);
    // Adds 1 or 0 for each trade of the day, journalled or not.
    impulsive += mindset == "impulsive" || mindset == "tilted";
  }

  bj::value best_execution = nullptr;
  if (best_executed) {
    bj::object b;
    b["rowIndex"] = best_executed->row_index;
    b["time"] = clock_text(open_time_text(*best_executed));
    b["symbol"] = best_executed->symbol;
    b["side"] = normalize_side(best_executed->side);
    b["level"] = best_level;
    best_execution = std::move(b);
  }

  bj::value costliest = costliest_mistake_to_json(tag_totals(day_trades));
  if (bj::object* c = costliest.if_object()) {
    // Copied because adding "label" below may move the object's storage and leave a view of the
    // tag dangling.
    const std::string tag(c->at("tag").as_string());
    auto label = labels.find(tag);
    (*c)["label"] = label == labels.end() ? tag : label->second;
  }

  const CleanCounts clean = clean_trades(day_trades);
  const double pnl = sum_resolved_pnl(day_trades);

  bj::object story;
  story["period"] = "daily";
  story["trades"] = std::move(items);
  story["pnl"] = cents_value(pnl);
  // Judged on the day's net sum, not on a count of winners, with the narrowest band among its
  // trades: bands of 500 and 200 cents give 200.
  story["outcome"] = outcome_label(combined_outcome(day_trades, pnl));
  story["bestExecution"] = std::move(best_execution);
  story["bestTrade"] = best_trade(day_trades);
  story["costliestMistake"] = std::move(costliest);
  story["clean"] = clean.clean;
  story["journalled"] = clean.journalled;
  story["quickReentries"] = static_cast<std::int64_t>(quick_reentries(day_trades));
  story["impulsive"] = impulsive;
  return story;
}

}  // namespace quillmark::core::recaps
