// Results by traded symbol and by direction (long against short) for the analysis widgets.
#pragma once

#include <span>

#include "core/metrics/trade_pnl.h"

namespace quillmark::core::json {
class Writer;
}

namespace quillmark::core::metrics {

// Writes an array with one stats row per symbol (the trimmed symbol text, "—" for none),
// each followed by `symbol`: the highest net P&L first, equal P&L in symbol order.
void symbol_stats(json::Writer& out, std::span<const TradePnl> pairs);

// Writes {long, short, unknown}: the stats of the trades whose side reads as long, of those
// that read as short, and the number of the rest. Both groups are written even when empty.
void direction_stats(json::Writer& out, std::span<const TradePnl> pairs);

}  // namespace quillmark::core::metrics
