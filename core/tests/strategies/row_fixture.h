// Trades and rows for the strategy statistics tests: trades as the trade list hands them
// out (outcome under the built-in rule), paired with their P&L, and rows read back as JSON.
#pragma once

#include <boost/json.hpp>

#include <deque>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/metrics/sessions.h"
#include "core/pnl.h"
#include "core/strategies/row.h"
#include "core/trade.h"

namespace quillmark::core::strategies::testing {

namespace bj = boost::json;

// A trade on 2024-03-05 (a Tuesday) at 10:00 with the P&L, long ES.
inline Trade trade(double pnl, std::int64_t row = 0) {
  Trade t;
  t.row_index = row;
  t.date = "2024-03-05 10:00:00";
  t.symbol = "ES";
  t.side = "Long";
  t.net_pnl = pnl;
  t.breakeven_band_cents = 0;
  t.outcome = pnl::outcome(t, BreakevenSettings{});
  return t;
}

// Trades kept at stable addresses, with the pairs that borrow them.
struct Book {
  std::deque<Trade> trades;
  std::vector<TradePnl> pairs;
  Trade& add(Trade t) {
    trades.push_back(std::move(t));
    pairs.push_back({&trades.back(), trades.back().net_pnl.value_or(0)});
    return trades.back();
  }
  // A trade whose P&L as paired differs from its own (NaN and the like).
  Trade& add(Trade t, double pnl) {
    Trade& added = add(std::move(t));
    pairs.back().pnl = pnl;
    return added;
  }
};

inline bj::object row_of(const Book& book, const Strategy* strategy = nullptr, const MistakeLabels& labels = {},
                         const std::vector<metrics::SessionWindow>& windows = metrics::default_session_windows(),
                         std::string_view name = "Breakout") {
  std::string text;
  json::Writer out(text);
  build_strategy_row(out, name, strategy, book.pairs, labels, windows);
  return json::parse(text)->as_object();
}

inline Strategy strategy(std::string name, std::vector<std::string> confluences, std::string color = "#4f8") {
  Strategy s;
  s.name = std::move(name);
  s.confluences = std::move(confluences);
  s.color = std::move(color);
  return s;
}

// A trade with a plan answer, ticking the confluences.
inline Trade answered(double pnl, std::vector<std::string> confluences = {}, std::string plan = "yes") {
  Trade t = trade(pnl);
  t.plan_followed = std::move(plan);
  t.confluences = std::move(confluences);
  return t;
}

}  // namespace quillmark::core::strategies::testing
