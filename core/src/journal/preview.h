// The live preview on the journal card while a trade is being journalled: the Execution
// level of the answers typed so far, and how the trader's earlier trades of the same kind
// (same symbol, side and strategy) went. Pure over the loaded trade list; writes nothing.
#pragma once

#include <boost/json/fwd.hpp>

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/model.h"

namespace quillmark::core::journal {

// One earlier trade like the one being journalled, with its resolved P&L.
struct SimilarTrade {
  const Trade* trade = nullptr;
  double pnl = 0;
};

// The trades of `trades` (in list order) that count as earlier trades of the same kind as
// `current`: another row; of `account_id` ("all" for every account); the same trimmed
// symbol, ASCII letters in either case; the same normalised `side`; the trimmed setup
// exactly `setup`; earlier by compare_trades_by_time; and a P&L that resolves. The
// pointers refer into `trades`.
std::vector<SimilarTrade> find_similar_trades(const std::vector<Trade>& trades, const Trade& current,
                                              std::string_view account_id, std::string_view side,
                                              std::string_view setup);

// The card's answers so far.
struct PreviewAnswers {
  std::string_view account_id;  // whose trades count as similar, or "all"
  std::int64_t row_index = 0;    // the trade being journalled
  std::string_view setup;        // the strategy chosen, may be empty
  std::string_view plan;         // "yes", "partly", "no" or anything else for unanswered
  std::string_view mindset;
  std::size_t mistakes = 0;  // how many mistake tags are chosen
  bool mindset_on = false;
};

// {grade, similar}: the Execution level of the answers, and for a trade found by its row
// index in `trades` (ascending row indexes, as load_trades gives them) with a setup and a
// Long or Short side, the ten most recent of at least five similar trades as {count, wins,
// losses, breakeven, pnl, symbol, side, setup}; `similar` is null otherwise.
boost::json::object build_journal_preview(const std::vector<Trade>& trades, const PreviewAnswers& answers);

}  // namespace quillmark::core::journal
