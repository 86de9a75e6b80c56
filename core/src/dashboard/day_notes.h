// Day notes: the trading days of the dashboard's selection with the notes written for them
// in the journal, the last member of the journal process figures (`process.dayNotes`).
#pragma once

#include <span>

#include "core/journal_rows.h"
#include "core/metrics/analytics.h"
#include "core/metrics/trade_refs.h"

namespace quillmark::core::json {
class Writer;
}

namespace quillmark::core::dashboard {

// Writes {"days", "withNotes", "rows"}: the number of trading days among `selected`
// (trades whose day key is no date are skipped), how many of them have notes, and the 14
// newest days, newest first, each {"date", "trades", "pnl", "outcome", "note"}. A day's
// trades count resolved or not; its P&L sums the resolved ones (null when not finite),
// rounded to cents; its outcome is day_outcome with the smallest breakeven band of all its
// trades. The note is the journal day's notes of the same date, trimmed of white space,
// else "". `journal_days` may come in any order. Never fails.
void day_notes(json::Writer& out, metrics::TradeSpan selected, std::span<const JournalEntry> journal_days);
// The same from what was read of each selected trade already (one per trade, in their order).
void day_notes(json::Writer& out, std::span<const metrics::TradeDayFacts> selected,
               std::span<const JournalEntry> journal_days);

}  // namespace quillmark::core::dashboard
