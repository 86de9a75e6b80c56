// Journal status: how far the trader is behind with the journal. Which of the account's
// trades still wait for their journal answers, and which of its trading days still lack a
// written daily recap, overall and in the last 14 days. It looks at the account only:
// neither the strategy choice nor the period narrows it, so every screen that reminds the
// trader (journal queue, Journal page, Trades page notice, recap reminder) agrees.
#pragma once

#include <chrono>
#include <span>
#include <string_view>

#include "core/goals/recaps.h"
#include "core/metrics/analytics.h"

namespace quillmark::core {
struct Trade;
namespace json {
class Writer;
}
}  // namespace quillmark::core

namespace quillmark::core::dashboard {

// Writes the `journalStatus` object:
//   {"dailyRecaps": {"tradingDays", "missing", "missingDates", "recentMissing", "windowDays"},
//    "lastJournalled", "unjournalled", "days", "oldest", "newest", "latestRowIndex", "rowIndices"}
// over `trades` (every stored trade) of `account_id` ("all" or an exact account id).
// Trades whose day key is no date count nowhere. A trading day is written when a closed
// daily recap of its key is in `recaps` (legacy ones included); `recentMissing` keeps the
// missing days from `today` − 13 days on. Day keys, oldest and newest follow the day order
// of the dashboard. Never fails.
//
// `known`, when not empty, holds one entry per trade: what was read of it already (its day
// key, whether that is a date, whether it is journalled), or null where nothing was.
void build_journal_status(json::Writer& out, std::span<const Trade> trades, std::string_view account_id,
                          std::span<const goals::Recap> recaps, std::chrono::year_month_day today,
                          std::span<const metrics::TradeDayFacts* const> known = {});

}  // namespace quillmark::core::dashboard
