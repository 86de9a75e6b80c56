// The analytics payload: the one object the dashboard snapshot starts from. From the trade
// list, the journal days, the strategies and today's trading day it holds the headline P&L
// (today, the week, the month, all), the performance figures, the calendar and the outcome
// of every day, every trade prepared for display and grouped by day, the trades that need
// review, the setup and symbol breakdowns, per-strategy statistics and the journal figures.
//
// Everything is recomputed from every trade on each call, in one pass, and written straight
// into JSON text.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/journal_rows.h"
#include "core/metrics/scores.h"
#include "core/metrics/tally.h"
#include "core/metrics/trade_refs.h"
#include "core/outcome.h"

namespace quillmark::core {
struct Trade;
namespace json {
class Writer;
}
}  // namespace quillmark::core

namespace quillmark::core::metrics {

// Writes extra members at the end of a trade's day row (the row's object is open).
using DayRowExtras = std::function<void(json::Writer& out, const Trade& trade)>;

// One row of `dailyTrades` as data: the trade, its P&L as written (none when it does not
// resolve or is not finite), its outcome and its journal scores (trade_scores).
struct DayTradeRow {
  const Trade* trade = nullptr;
  std::optional<double> pnl;
  std::optional<Outcome> outcome;
  TradeScores scores;
};

// One member of `dailyTrades`: a day key and its rows in list order.
struct DayTradeList {
  std::string key;
  std::vector<DayTradeRow> rows;
};

// One row of `journalData.emotionStats` as written.
struct EmotionStat {
  std::string emotion;
  double count = 0;
  std::optional<double> win_rate;  // none without a decided trade
  double pnl = 0;                  // pnlRaw; not finite where the text holds null
};

// What the payload writes about each day, its trades, the emotional states and the journal
// scores, handed over as data for the readers of the trader's habits.
struct AnalyticsRows {
  std::vector<DayTradeList> daily_trades;       // dailyTrades, in its order
  std::map<std::string, Outcome> day_outcomes;  // dayOutcomes, by day key
  std::vector<EmotionStat> emotion_stats;       // emotionStats, in its order
  // dailyJournalMap: each day's overallScore in its order (0 for days with notes only).
  std::vector<std::pair<std::string, double>> journal_scores;
};

// What the payload read from one trade, for the dashboard's other per-day figures, so that
// they need not read the trade record again.
struct TradeDayFacts {
  std::string_view day;             // trade_day_key: a view into the trade
  bool dated = false;               // the day key reads as a date
  bool journalled = false;          // is_journalled
  std::optional<double> pnl;        // resolved_pnl
  std::optional<Outcome> outcome;   // trade_outcome
  std::int64_t band = 0;            // breakeven_band_cents, 0 when absent
};

// The values the dashboard builds on without reading the text back.
struct AnalyticsFigures {
  // One per trade, in the order of the trades given.
  std::vector<TradeDayFacts> trade_days;
  double total = 0;  // statsRaw.total: the P&L of every included trade
  // calendarTrades: net P&L per day of the included trades, by day key.
  std::map<std::string, double> calendar;
  // breakdowns.sm: the included trades by setup ("(untagged)" for none).
  std::map<std::string, TradeTally> setups;
  AnalyticsRows rows;
};

// Writes the payload's members, `locked` first, into the object `out` has open (the
// dashboard snapshot starts with them), over the trades in their order; otherwise as
// build_analytics below. `text`, when given, is the string `out` writes into: the day rows
// then take their room at once, with `room_after` bytes more for what the caller writes
// after these members (so that the text is not moved again). The trades must outlive the
// call.
AnalyticsFigures write_analytics_members(json::Writer& out, TradeSpan trades, std::span<const JournalEntry> journal,
                                         std::span<const Strategy> strategies, std::chrono::year_month_day today,
                                         const DayRowExtras& extras = {}, std::string* text = nullptr,
                                         std::size_t room_after = 0);

// The payload as JSON text, and the values the dashboard builds on without reading the
// text back.
struct AnalyticsPayload {
  std::string json;  // the whole object
  double total = 0;  // statsRaw.total: the P&L of every included trade
  // calendarTrades: net P&L per day of the included trades, by day key.
  std::map<std::string, double> calendar;
  // breakdowns.sm: the included trades by setup ("(untagged)" for none).
  std::map<std::string, TradeTally> setups;
  AnalyticsRows rows;
};

// Builds the payload of `trades` (in their order), the journal days (by date), the
// strategies (in their order) and `today`. A trade counts in the P&L figures when its P&L
// resolves and its day key is a date; every trade is still listed by day, scored in the
// journal figures and, when it carries a flag, listed for review. `extras`, when given,
// appends members to each day row. Pure; never fails.
AnalyticsPayload build_analytics(std::span<const Trade> trades, std::span<const JournalEntry> journal,
                                 std::span<const Strategy> strategies, std::chrono::year_month_day today,
                                 const DayRowExtras& extras = {});

}  // namespace quillmark::core::metrics
