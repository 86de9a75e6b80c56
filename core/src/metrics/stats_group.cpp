/*
 * Sorts each trade's P&L into running sums and turns a finished group into ten JSON members.
 * Adding keeps only counts and sums; every ratio is worked out at output time, so a group can be
 * written at any point and filled further. The members leave either as a Boost object or straight
 * into a writer, and the two functions repeat the same formulas, so a change to one has to be made
 * in the other as well.
 */
#include "core/metrics/stats_group.h"

#include <boost/json.hpp>

#include <cmath>

#include "core/json.h"
#include "core/money.h"
#include "core/pnl.h"

namespace quillmark::core::metrics {

namespace {

boost::json::value rounded(double v, int places) {
  double r = round_places(v, places);
  if (!std::isfinite(r)) return nullptr;
  return r;
}

// Money and rates as the group writes them: rounded, null when not finite.
void write_rounded(json::Writer& out, double v, int places) {
  double r = round_places(v, places);
  if (std::isfinite(r)) out.number(r);
  else out.null();
}

constexpr json::Key kTrades{"trades"};
constexpr json::Key kWins{"wins"};
constexpr json::Key kLosses{"losses"};
constexpr json::Key kBreakeven{"breakeven"};
constexpr json::Key kPnl{"pnl"};
constexpr json::Key kWinRate{"winRate"};
constexpr json::Key kProfitFactor{"profitFactor"};
constexpr json::Key kNoLosses{"noLosses"};
constexpr json::Key kAvgWin{"avgWin"};
constexpr json::Key kAvgLoss{"avgLoss"};

}  // namespace

void add_trade_to_stats_group(StatsGroup& group, const Trade& trade, double pnl) {
  add_outcome_to_stats_group(group, pnl, trade_outcome(trade));
}

void add_outcome_to_stats_group(StatsGroup& group, double pnl, std::optional<Outcome> outcome) {
  ++group.trades;
  group.pnl += pnl;
  // The sign decides here and the outcome decides below, so the two can disagree: a P&L of -0.50
  // with a breakeven outcome raises gross_loss by 0.50 and leaves losses and loss_sum alone. NaN
  // fails both comparisons, yet it has already turned group.pnl into NaN.
  if (pnl > 0) group.gross_win += pnl;
  else if (pnl < 0) group.gross_loss += -pnl;
  if (outcome == Outcome::Win) {
    ++group.wins;
    group.win_sum += pnl;
  } else if (outcome == Outcome::Loss) {
    ++group.losses;
    // Subtracting makes the sum of real losses positive: -30 and -50 give 80. The output functions
    // negate it again, so avgLoss becomes -80 / 2 = -40.
    group.loss_sum -= pnl;
  }
}

boost::json::object stats_group_to_json(const StatsGroup& g) {
  boost::json::object o;
  o.emplace("trades", g.trades);
  o.emplace("wins", g.wins);
  o.emplace("losses", g.losses);
  // The counts are unsigned, and this cannot wrap because each added trade raises at most one of
  // wins and losses. Trades without an outcome land in this figure too.
  o.emplace("breakeven", g.trades - (g.wins + g.losses));
  o.emplace("pnl", rounded(g.pnl, 2));
  std::uint64_t decided = g.wins + g.losses;
  // Breakeven trades stay out of the divisor: 3 wins, 1 loss and 4 breakeven give 75, not 37.5.
  if (decided == 0) o.emplace("winRate", nullptr);
  else o.emplace("winRate", rounded(static_cast<double>(g.wins) / static_cast<double>(decided) * 100, 1));
  if (g.gross_loss > 0) o.emplace("profitFactor", rounded(g.gross_win / g.gross_loss, 2));
  else o.emplace("profitFactor", nullptr);
  o.emplace("noLosses", g.trades > 0 && g.gross_loss == 0 && g.gross_win > 0);
  if (g.wins > 0) o.emplace("avgWin", rounded(g.win_sum / static_cast<double>(g.wins), 2));
  else o.emplace("avgWin", nullptr);
  if (g.losses > 0) o.emplace("avgLoss", rounded(-g.loss_sum / static_cast<double>(g.losses), 2));
  else o.emplace("avgLoss", nullptr);
  return o;
}

// Opens and closes no object itself, so the caller must have one open and must end it.
void write_stats_group_fields(json::Writer& out, const StatsGroup& g) {
  out.key(kTrades).integer(static_cast<std::int64_t>(g.trades));
  out.key(kWins).integer(static_cast<std::int64_t>(g.wins));
  out.key(kLosses).integer(static_cast<std::int64_t>(g.losses));
  out.key(kBreakeven).integer(static_cast<std::int64_t>(g.trades - (g.wins + g.losses)));
  out.key(kPnl);
  write_rounded(out, g.pnl, 2);
  std::uint64_t decided = g.wins + g.losses;
  out.key(kWinRate);
  if (decided == 0) out.null();
  else write_rounded(out, static_cast<double>(g.wins) / static_cast<double>(decided) * 100, 1);
  out.key(kProfitFactor);
  if (g.gross_loss > 0) write_rounded(out, g.gross_win / g.gross_loss, 2);
  else out.null();
  out.key(kNoLosses).boolean(g.trades > 0 && g.gross_loss == 0 && g.gross_win > 0);
  out.key(kAvgWin);
  if (g.wins > 0) write_rounded(out, g.win_sum / static_cast<double>(g.wins), 2);
  else out.null();
  out.key(kAvgLoss);
  if (g.losses > 0) write_rounded(out, -g.loss_sum / static_cast<double>(g.losses), 2);
  else out.null();
}

}  // namespace quillmark::core::metrics
