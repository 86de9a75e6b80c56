/*
 * Reduces trades or per-day values to a single figure in one pass, keeping no state between calls.
 * Entries without a usable answer are skipped rather than counted as zero.
 */
#include "core/metrics/trade_totals.h"

#include "core/money.h"
#include "core/pnl.h"

namespace quillmark::core::metrics {

double total_pnl(TradeSpan trades) {
  // Negative zero leaves any first addend unchanged, even -0.0, which a start from +0.0 would turn
  // into +0.0.
  double sum = -0.0;
  for (const Trade* t : trades)
    if (auto p = resolved_pnl(*t)) sum += *p;
  return sum;
}

std::optional<double> decided_win_rate(TradeSpan trades) {
  std::uint64_t wins = 0, losses = 0;
  for (const Trade* t : trades) {
    auto o = trade_outcome(*t);
    if (o == Outcome::Win) ++wins;
    else if (o == Outcome::Loss) ++losses;
  }
  // Guards the division below. Breakeven trades are in neither count: 3 wins, 1 loss and 2
  // breakeven give 75.
  if (wins + losses == 0) return std::nullopt;
  return static_cast<double>(wins) / static_cast<double>(wins + losses) * 100;
}

std::optional<double> mean_by_day_outcome(const std::map<std::string, double>& values,
                                          const std::map<std::string, Outcome>& outcomes, Outcome wanted) {
  double sum = -0.0;
  std::size_t n = 0;
  for (const auto& [day, value] : values) {
    auto it = outcomes.find(day);
    if (it == outcomes.end() || it->second != wanted) continue;
    sum += value;
    ++n;
  }
  if (n == 0) return std::nullopt;
  return round_places(sum / static_cast<double>(n), 2);
}

}  // namespace quillmark::core::metrics
