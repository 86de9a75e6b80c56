// Chart series with one point per trade: the running P&L or equity after each trade, each
// point carrying the trade behind it (row, symbol, side, setup, account, outcome) so a chart
// can show and open it; and the intraday line of today's trades.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/dashboard/periods.h"
#include "core/metrics/trade_pnl.h"

namespace quillmark::core::json {
class Writer;
}

namespace quillmark::core::dashboard {

// Writes {x, date, y, pnl, outcome, rowIndex, symbol, side, setup, accountId}: x the entry
// time (else the date) as stored, date the day key, y the running value rounded to cents,
// pnl the trade's own P&L; numbers that are not finite are null.
void per_trade_point(json::Writer& out, const Trade& trade, double pnl, double running);

// Writes the list: a start point {x "Start", date, y base, start true} (date the period's
// start, else the first trade's day key), then one point per trade with the running value
// from `base`. No trade: an empty list.
void per_trade_series(json::Writer& out, std::span<const metrics::TradePnl> trades, std::optional<Date> start,
                      double base);

// Where the two runs of a written point that do not depend on the running value lie in the
// text: from its opening brace to the y value ({"x":..,"date":..,"y":), and from the pnl key
// to its closing brace.
struct PointRuns {
  std::size_t head = 0, head_size = 0, tail = 0, tail_size = 0;
};

// Where the values of a written point lie, counted from its opening brace: the quoted x
// (from 5, after {"x":, to x_end), the quoted date (from x_end + 8, after ,"date":, to
// date_end), the pnl figure, the row index, the quoted symbol and setup; and the trade's side
// (0 neither, 1 Long, 2 Short) and outcome (the Outcome's value, -1 none).
struct PointFields {
  std::uint32_t x_end = 0, date_end = 0;
  std::uint32_t pnl_at = 0, pnl_end = 0;
  std::uint32_t row_at = 0, row_end = 0;
  std::uint32_t symbol_at = 0, symbol_end = 0;
  std::uint32_t setup_at = 0, setup_end = 0;
  std::uint8_t side = 0;
  std::int8_t outcome = -1;
};

// The runs of every trade's point of a list written into a text, for a later part of the
// same reply that repeats them to copy them from there; the text only grows meanwhile.
struct WrittenSeries {
  const std::string* text = nullptr;
  std::span<const metrics::TradePnl> trades;  // the list the points were written from
  std::vector<PointRuns> runs;                // one per trade, in its order
  std::vector<PointFields> fields;            // the same

  // Whether the runs are those of exactly these trades.
  bool holds(std::span<const metrics::TradePnl> of) const {
    return text && of.data() == trades.data() && of.size() == trades.size() && runs.size() == of.size();
  }
};

// Writes the members "tradePnl" (the list from 0) and "tradeEquity" (the list from
// `equity_base`; an empty list without one) into the open object. The second list differs
// from the first only in its running values and is written from the first's text.
// `written`, when given, receives the runs of the points of "tradePnl".
void pnl_and_equity_series(json::Writer& out, std::span<const metrics::TradePnl> trades, std::optional<Date> start,
                           std::optional<double> equity_base, WrittenSeries* written = nullptr);

// Writes today's line: {x "Start", y 0, start true}, then a point per resolved trade whose
// day key is `today` with the running P&L, its x the symbol and the entry's HH:MM; without
// such a trade a closing {x "End", y 0, start true}.
void intraday_series(json::Writer& out, std::span<const metrics::TradePnl> trades, Date today);

}  // namespace quillmark::core::dashboard
