// The input of the analysis breakdowns (sessions, streaks, symbols, direction, habits): a
// trade paired with the P&L its caller settled on for it, in the caller's order.
#pragma once

namespace quillmark::core {
struct Trade;
}

namespace quillmark::core::metrics {

// A trade and its P&L. The trade is borrowed: the caller keeps the list alive while a
// breakdown reads it.
struct TradePnl {
  const Trade* trade = nullptr;
  double pnl = 0;
};

}  // namespace quillmark::core::metrics
