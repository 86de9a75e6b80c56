// The strategy row: every figure the strategies page shows for one strategy, one setup
// written on trades without a strategy, or the untagged trades: headline figures, the
// cumulative P&L line, R figures, first and last days, the breakdowns (breakdowns.h), the
// confluence analysis (confluences.h) and the latest trades. Also the few terms the row's
// parts share: a trade's plan answer, its time-axis text and how figures are written.
//
// Pure over trades the caller loaded and priced; nothing is read or stored. Rows run to
// one point per trade, so they are streamed into the caller's text.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/journal_rows.h"
#include "core/metrics/sessions.h"
#include "core/metrics/stats_group.h"
#include "core/metrics/trade_pnl.h"
#include "core/mistakes/tag_slices.h"
#include "core/outcome.h"
#include "core/trade_measures.h"

namespace quillmark::core {
struct Trade;
namespace json {
class Writer;
}
}  // namespace quillmark::core

namespace quillmark::core::strategies {

using metrics::TradePnl;

using mistakes::MistakeLabels;

// The trader's answer to "did you follow your plan", as the Execution level reads it.
using recaps::plan_answer;

// Where a trade sits on a chart's time axis: its entryTime, else its date, whole.
std::string_view time_axis_text(const Trade& trade);

// Appends the start of a trade's point to JSON text: {"rowIndex":..,"date":..,"x":.. (the
// object left open for the caller's members).
void append_point_head(std::string& text, const Trade& t);
// Where the parts of a point appended to a text lie in it: the head (as append_point_head
// writes it) and the pnl figure, [begin, end) each.
struct PointSpans {
  std::size_t head_at = 0, head_end = 0;
  std::size_t pnl_at = 0, pnl_end = 0;
};
// Appends the point of one trade to JSON text: {rowIndex, date, x, symbol, side, pnl, outcome,
// cumulative}, `cumulative` the text of the running sum through it (rounded to cents, null
// when not finite), which the caller formats once for the point and its running line.
// `spans`, when given, receives where the head and the pnl figure were written.
void append_trade_point(std::string& text, const Trade& t, double pnl, std::string_view side,
                        std::optional<Outcome> outcome, std::string_view cumulative, PointSpans* spans = nullptr);

// A figure as the rows write it: the value, or null when it is not finite.
void write_figure(json::Writer& out, double value);
// The value rounded to `places` decimals (halves away from zero); null when not finite.
void write_rounded(json::Writer& out, double value, int places);

// A trade of a row with what the row's parts read of it more than once, taken in the row's
// one pass over its trades: a trade record is large and the rows can hold every trade of
// the history, so each trade is read once.
struct RowTrade {
  const Trade* trade = nullptr;
  double pnl = 0;
  std::optional<Outcome> outcome;  // trade_outcome
  std::string_view answer;         // the plan answer: "yes", "partly" or "no"
  // Its series point head {"rowIndex":..,"date":..,"x":..,"pnl":.. as [head_at, head_end) of
  // the row's heads text, copied from its point as the point is written.
  std::size_t head_at = 0, head_end = 0;
};

inline void add_to_group(metrics::StatsGroup& group, double pnl, std::optional<Outcome> outcome) {
  metrics::add_outcome_to_stats_group(group, pnl, outcome);
}
inline void add_to_group(metrics::StatsGroup& group, const RowTrade& t) { add_to_group(group, t.pnl, t.outcome); }

// Where the running line and the points of one setup's trades lie in a reply text that
// already holds them, as a strategy row writes them: `series` [cumulative, ...] and `points`
// [point, ...], [at, at + size) each, and each point's spans from the start of the text.
struct WrittenLines {
  const std::string* text = nullptr;
  std::size_t trades = 0;
  std::size_t series_at = 0, series_size = 0;
  std::size_t points_at = 0, points_size = 0;
  std::vector<PointSpans> spans;
};

// The lines of every setup of one list of trades written into one text, by setup name as
// the strategy cards name it (trimmed; "Untagged" for a blank setup, the trades of a setup
// written "Untagged" included). A later part of the same reply copies a setup's lines from
// there rather than writing them again; the text only grows meanwhile.
struct SetupLineTexts {
  std::span<const TradePnl> trades;  // the list the lines were written from
  std::map<std::string_view, WrittenLines, std::less<>> setups;

  // The lines of the trades of setup `key` (trimmed, "" for blank) of `all`, when they were
  // written from exactly these trades: the same list, and `count` trades under the name.
  const WrittenLines* find(std::span<const TradePnl> all, std::string_view key, std::size_t count) const;
};

// Writes the row of `pairs` (each trade with the P&L its caller resolved, in the caller's
// order, which every running figure follows) as the next value of `out`. `strategy` is the
// saved record of the row, or nullptr for a setup without one and for the untagged trades;
// `name` is written as given. Never fails: empty lists give zero counts, nulls and empty
// lists; a figure that is not finite is null. The trades and records are only read.
// `written`, when given, holds this row's series and points already written (the same
// bytes), in the text of `out` or another: they are copied from there.
void build_strategy_row(json::Writer& out, std::string_view name, const Strategy* strategy,
                        std::span<const TradePnl> pairs, const MistakeLabels& mistake_labels,
                        std::span<const metrics::SessionWindow> session_windows,
                        const WrittenLines* written = nullptr);

}  // namespace quillmark::core::strategies
