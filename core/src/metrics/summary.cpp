/*
 * Adds up the trades whose P&L resolves in one pass, then derives the averages and ratios from the
 * sums. Gross profit and loss go by the sign of the P&L, while wins, losses and their averages go
 * by the outcome, so the two sides need not agree. Figures that cannot be worked out become null.
 */
#include "core/metrics/summary.h"

#include <boost/json.hpp>

#include <cmath>
#include <cstdint>

#include "core/pnl.h"

namespace quillmark::core::metrics {

namespace {

boost::json::value figure(double v) {
  if (!std::isfinite(v)) return nullptr;
  return v;
}

// sum / count, or null without a count.
boost::json::value mean(double sum, std::uint64_t count) {
  if (count == 0) return nullptr;
  return figure(sum / static_cast<double>(count));
}

}  // namespace

boost::json::object summarize_trades(TradeSpan trades) {
  std::uint64_t resolved = 0, wins = 0, losses = 0;
  // Negative zero is the neutral start for adding doubles: -0.0 plus -0.0 stays -0.0, whereas a
  // start of 0 would turn it into 0. A list with nothing resolved therefore has a net of -0.0.
  double net = -0.0, win_sum = -0.0, loss_sum = -0.0, gross_profit = 0, gross_loss = 0;
  for (const Trade* t : trades) {
    auto p = resolved_pnl(*t);
    if (!p) continue;
    ++resolved;
    net += *p;
    if (*p > 0) gross_profit += *p;
    else gross_loss += -*p;
    auto outcome = trade_outcome(*t);
    if (outcome == Outcome::Win) {
      ++wins;
      win_sum += *p;
    } else if (outcome == Outcome::Loss) {
      ++losses;
      loss_sum += *p;
    }
  }

  boost::json::object o;
  o.emplace("trades", static_cast<std::uint64_t>(trades.size()));
  o.emplace("resolved", resolved);
  o.emplace("unresolved", trades.size() - resolved);
  o.emplace("netPnl", figure(net));
  o.emplace("wins", wins);
  o.emplace("losses", losses);
  o.emplace("breakeven", resolved - wins - losses);
  if (wins + losses == 0) o.emplace("winRate", nullptr);
  else o.emplace("winRate", static_cast<double>(wins) / static_cast<double>(wins + losses) * 100);
  o.emplace("avgWin", mean(win_sum, wins));
  boost::json::value avg_loss = mean(loss_sum, losses);
  // Forces a minus sign on the average, so a mean of 0 becomes -0.0. A null from mean is not a
  // double and passes unchanged.
  if (avg_loss.is_double()) avg_loss = -std::fabs(avg_loss.get_double());
  o.emplace("avgLoss", std::move(avg_loss));
  if (gross_loss > 0) o.emplace("profitFactor", figure(gross_profit / gross_loss));
  else if (gross_profit > 0) o.emplace("profitFactor", "∞");
  else o.emplace("profitFactor", nullptr);
  o.emplace("expectancy", mean(net, resolved));
  return o;
}

}  // namespace quillmark::core::metrics
