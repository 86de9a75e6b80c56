// Small records for the story tests: trades at a given time with a net P&L, recaps, and a
// JSON comparison that names both sides when they differ.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include "core/goals/recaps.h"
#include "core/metrics/trade_refs.h"
#include "core/trade.h"

namespace quillmark::core::recaps::testing {

inline std::chrono::year_month_day ymd(int y, unsigned m, unsigned d) {
  return std::chrono::year{y} / std::chrono::month{m} / std::chrono::day{d};
}

// A trade opened at `when` ("2024-03-05 10:00:00" or a bare date) with that P&L as its net;
// its trading day is the date part. No breakeven band: the outcome follows the P&L alone.
inline Trade trade(std::int64_t row, std::string when, std::optional<double> pnl) {
  Trade t;
  t.row_index = row;
  t.date = when;
  t.net_pnl = pnl;
  return t;
}

inline Trade journalled(std::int64_t row, std::string when, double pnl, std::string plan, std::string mindset = "") {
  Trade t = trade(row, std::move(when), pnl);
  t.plan_followed = std::move(plan);
  t.mindset = std::move(mindset);
  return t;
}

inline metrics::TradeRefs refs(const std::vector<Trade>& trades) { return metrics::trade_refs(trades); }

inline goals::Recap daily(std::string key) {
  goals::Recap r;
  r.period = "daily";
  r.period_key = std::move(key);
  return r;
}

// Compares with the JSON text, key order included; numbers keep their kind (2 and 2.0
// differ).
inline ::testing::AssertionResult json_is(const boost::json::value& got, std::string_view want) {
  const std::string a = boost::json::serialize(got), b = boost::json::serialize(boost::json::parse(want));
  if (a == b) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got  " << a << "\nwant " << b;
}

}  // namespace quillmark::core::recaps::testing
