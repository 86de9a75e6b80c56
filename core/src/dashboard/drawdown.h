// How far the account fell below its high over the period, and whether and how fast it
// came back: the curve is the equity after each trade when every account in view has a
// starting balance, else the running P&L from zero. Each fall below a high is an episode,
// from the high through its lowest value to the trade that brought the curve back; the
// underwater series shows the distance below the running high after every trade.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "core/dashboard/trade_series.h"
#include "core/metrics/trade_pnl.h"

namespace quillmark::core::json {
class Writer;
}

namespace quillmark::core::dashboard {

// One fall below a high, by curve index (0 is the start of the range, k the close of the
// k-th trade).
struct DrawdownEpisode {
  std::size_t peak_index = 0;
  double peak_value = 0;
  std::size_t trough_index = 0;
  double trough_value = 0;
  std::optional<std::size_t> recovery_index;  // none while the curve is still below the high
};

// Writes the drawdown object of the trades (resolved, in day order) on the curve that
// starts at `base`: `basis` is "equity" or "pnl". Fewer than two trades give only
// {status "insufficient", basis, trades, message}.
// `heads`, when it holds the runs of these trades' points, gives each point's x and date
// run, copied rather than written again.
void build_drawdown(json::Writer& out, std::span<const metrics::TradePnl> trades, std::string_view basis,
                    double base, const WrittenSeries* heads = nullptr);

// Writes the underwater series: one point per curve value (the start, then each trade),
// y the distance below the running high in cents (0 or negative).
void drawdown_points(json::Writer& out, std::span<const double> curve, std::span<const metrics::TradePnl> trades,
                     const WrittenSeries* heads = nullptr);

// Writes one episode with its dates, recovery figures and a sentence about it.
void write_drawdown_episode(json::Writer& out, const DrawdownEpisode& episode, std::span<const double> curve,
                            std::span<const metrics::TradePnl> trades, std::string_view basis);

}  // namespace quillmark::core::dashboard
