// The Trade record: one trade from flat back to flat, as stored, read and shown. A plain
// value with no behaviour of its own; the trade model (core/model.h) stores and reads it,
// pnl decides its outcome, the journal helpers say whether it was journalled.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/outcome.h"

namespace quillmark::core {

// One trade. Texts and lists are never null: not set is "" or {}. Optional numbers and
// the optional boolean are absent when the source gave nothing. A plain value, copied
// freely; it refers to nothing in the database.
struct Trade {
  std::int64_t row_index = 0;  // trades.row_index; 0 when never stored
  std::string trade_id;        // version-4 UUID text, given at insert when empty
  std::string date;            // local date-time text
  std::string symbol;
  std::string side;  // "Long", "Short", "" (other forms: normalize_side)
  std::optional<double> qty;
  std::optional<double> entry;
  std::optional<double> exit;
  std::optional<double> fees;
  std::optional<double> net_pnl;
  std::string setup;  // strategy name
  std::string notes;
  std::string emotional_state;
  std::string thesis;
  std::string entry_thesis;
  std::string exit_thesis;
  std::string execution;
  double entry_quality = 0;  // 0..5, 0 = not rated
  double exit_quality = 0;
  std::optional<bool> risk_followed;  // absent = unanswered
  std::vector<std::string> confluences;
  std::string import_batch;
  std::string account;
  std::string entry_time;
  std::string exit_time;
  std::string symbol_raw;
  std::optional<double> multiplier;  // money per point per unit of quantity
  std::string currency;
  std::optional<double> gross_pnl;
  std::optional<double> commission;
  std::optional<double> swap;
  std::string ticket;
  std::string session;
  std::vector<std::string> flags;  // review flags
  std::string pnl_source;
  json::SharedValue fills;  // the fills the trade was built from; null when none
  std::string screenshot;
  std::string plan_followed;  // "yes", "partly", "no", ""
  std::vector<std::string> mistakes;
  std::string mindset;  // "calm", "hesitant", "impulsive", "tilted", ""
  std::optional<double> initial_stop;
  std::optional<double> target;
  std::string exit_reason;
  std::vector<std::string> context;
  std::optional<std::string> outcome_override;  // "breakeven", "not_breakeven"
  std::string setup_grade;
  // Filled in by load_trades only.
  std::optional<Outcome> outcome;
  std::string day;  // trading day YYYY-MM-DD, or ""
  // The breakeven money band of the trade's account in cents; set by load_trades, never
  // written to JSON or stored.
  std::optional<std::int64_t> breakeven_band_cents;

  bool operator==(const Trade&) const = default;
};

}  // namespace quillmark::core
