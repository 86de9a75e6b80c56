// The discipline and trading scores of one 30-day window of trades. A ScoreBook reads what
// the scores need of each trade (its day, its P&L, its discipline marks) once, so a
// request that scores many windows over the same trades reads each trade once.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/journal_rows.h"
#include "core/metrics/discipline_score.h"
#include "core/metrics/trade_refs.h"
#include "core/metrics/trading_score.h"
#include "core/metrics/violation_index.h"

namespace quillmark::core::metrics {

struct WindowScores {
  std::optional<std::int64_t> discipline;  // the discipline score rounded to a whole number
  TradingScore trading;                    // with the discipline score as its fifth part
};

// The scores of the given trades: the discipline score D, then the trading score of the
// trades whose P&L resolves, with D's score.
WindowScores window_scores(TradeSpan window, const std::vector<Strategy>& strategies, const RuleViolationIndex& index);

class ScoreBook {
 public:
  // The trades must outlive the book; strategies and index are read here only.
  ScoreBook(TradeSpan trades, const std::vector<Strategy>& strategies, const RuleViolationIndex& index);
  // The same for windows that lie within first..last (both included): trades on other days
  // can be in none of them, so they are left out of the book and their marks never read.
  ScoreBook(TradeSpan trades, const std::vector<Strategy>& strategies, const RuleViolationIndex& index,
            std::chrono::sys_days first, std::chrono::sys_days last);

  // window_scores of trades_in_window(trades, end), each window computed on its own.
  WindowScores window(std::chrono::sys_days end) const;

 private:
  struct Entry {
    const Trade* trade;
    std::chrono::sys_days day;
    std::optional<double> pnl;
    DisciplineMarks marks;
  };
  std::vector<Entry> entries_;  // the trades with a dated day key, in their order
};

}  // namespace quillmark::core::metrics
